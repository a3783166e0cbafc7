/* The spheroid tables ("[sS]pheroid*.tab"). Token codes are fixed here and
 * mirrored in kprj_tablereaders.cpp (rules numbered from 1). */
%token NAME 258 STRING 259 INTEGER 260 FLOAT 261 NUMBER 262
%token PARAMETRIC 263 REGRESSION 264 GRID 265 SURFACE 266 CONSTANT 267
%token RASTER 268 VECTOR 269 EXTERNAL 270 RESAMPLE 271 INTERPOLATION 272
%token LATITUDE 273 LONGITUDE 274 HEIGHT 275 NODATA 276 DESCRIPTION 277
%token BASEDATUM 278 GRIDBASEDATUM 279 ALIAS 280 NOTHING 281
%%
spheroidfile: error
    | spheroids
    ;
spheroids: %empty
    | spheroids spheroid
    ;
spheroid: STRING aliasesopt '{' number number number datums '}'
    ;
aliasesopt: %empty
    | aliases
    ;
aliases: ALIAS STRING
    | STRING
    | aliases STRING
    ;
datums: %empty
    | datums datum
    ;
datum: STRING datumbody descriptionopt
    ;
datumbody: PARAMETRIC seven
    | seven
    | GRID STRING
    | SURFACE basedatumopt '{' surface '}'
    ;
descriptionopt: %empty
    | DESCRIPTION '=' STRING
    ;
basedatumopt: %empty
    | BASEDATUM '=' STRING
    ;
surface: CONSTANT seven
    | REGRESSION eight latitudeterms longitudeterms heightterms
    | RASTER resampleopt nodataopt latitudeopt longitudeopt heightopt gridbaseopt
    | VECTOR interpolationopt latitudeopt longitudeopt heightopt
    | EXTERNAL STRING latitudeopt longitudeopt heightopt gridbaseopt
    ;
latitudeterms: %empty
    | LATITUDE '=' '{' terms '}'
    ;
longitudeterms: %empty
    | LONGITUDE '=' '{' terms '}'
    ;
heightterms: %empty
    | HEIGHT '=' '{' terms '}'
    ;
terms: %empty
    | terms number number number
    ;
resampleopt: %empty
    | RESAMPLE '=' STRING
    ;
nodataopt: %empty
    | NODATA '=' number
    ;
latitudeopt: %empty
    | LATITUDE '=' STRING
    ;
longitudeopt: %empty
    | LONGITUDE '=' STRING
    ;
heightopt: %empty
    | HEIGHT '=' STRING
    ;
gridbaseopt: %empty
    | GRIDBASEDATUM '=' STRING
    ;
interpolationopt: %empty
    | INTERPOLATION '=' STRING
    ;
seven: number number number number number number number
    ;
eight: number number number number number number number number
    ;
number: INTEGER
    | FLOAT
    | '-' INTEGER
    | '-' FLOAT
    ;
