/* The State Plane zone table ("sptable.tab"). Token codes are fixed here
 * and mirrored in kprj_tablereaders.cpp (rules numbered from 1). */
%token NAME 258 STRING 259 INTEGER 260 FLOAT 261 NUMBER 262
%token NAD27 263 NAD83 264
%%
spfile: error
    | zones
    ;
zones: %empty
    | zones zone
    ;
zone: STRING '{' STRING number nad number number number number number number number number number number number '}'
    ;
nad: NAD27
    | NAD83
    ;
number: INTEGER
    | FLOAT
    | '-' INTEGER
    | '-' FLOAT
    ;
