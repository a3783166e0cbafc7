/* The projection query table ("mapprojections.dat"). Token codes are fixed
 * here and mirrored in kprj_tablereaders.cpp, whose action function works
 * by rule number (the order below, from 1). */
%token NAME 258 STRING 259 INTEGER 260 FLOAT 261 NUMBER 262
%token DNUMBER 263 ANGLE 264 DISTANCE 265 SPHEROID 266 SPHEROIDNAME 267
%token UTMZONE 268 SPZONE 269 NADCODE 270 INUMBER 271 CONDITION 272
%token FEET 273 METERS 274 RADIANS 275 DECIMALDEGREES 276
%token INTERNAL 277 EXTERNAL 278 NS 279 EW 280
%%
queryfile: error
    | queries
    ;
queries: %empty
    | queries query
    ;
query: STRING '{' kind body '}'
    ;
kind: INTERNAL number
    | EXTERNAL STRING
    ;
body: %empty
    | headers
    | headers params
    | params
    ;
headers: header
    | headers header
    ;
header: STRING '<' UTMZONE '>'
    | STRING '<' SPZONE '>'
    | STRING '<' SPHEROID '>'
    | STRING '<' STRING ':' STRING '>'
    ;
params: param
    | params param
    ;
param: STRING '<' number ':' vtype '>'
    | STRING '<' number ':' measure direction ':' unit '>'
    | STRING '<' number ':' CONDITION '>' '{' branches '}'
    ;
vtype: DNUMBER
    | NADCODE
    | INUMBER
    ;
measure: ANGLE
    | DISTANCE
    ;
direction: %empty
    | NS
    | EW
    ;
unit: FEET
    | METERS
    | RADIANS
    | DECIMALDEGREES
    ;
branches: branch
    | branches branch
    ;
branch: number ':' STRING ':' '{' branchparams '}'
    ;
branchparams: %empty
    | params
    ;
number: INTEGER
    | FLOAT
    | '-' INTEGER
    | '-' FLOAT
    ;
