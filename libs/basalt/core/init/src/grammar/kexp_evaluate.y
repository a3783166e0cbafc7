/* The expression evaluator's grammar: numbers, angles in degrees, minutes
 * and seconds, clock times, dates, arithmetic and unit scales. Token codes
 * are fixed here and mirrored in kexp_evaluate.cpp. The actions live in
 * kexp_evaluate.cpp and are chosen by rule number (the order below). */
%token INTEGER 258 FLOAT 259 NAME 260 STRING 261 NUMBER 262 MMDDYY 263
%token INT 264 MOD 265 ABS 266 SIN 267 COS 268 TAN 269 ATAN 270 ASIN 271 ACOS 272
%token SQRT 273 LN 274 LOG 275 PI 276 DD 277 TO 278 KSTR_EVAL_MAX 279 KSTR_EVAL_MIN 280
%token CONVERT 281 POWER 282 NEGPOW 283 NORTH 284 SOUTH 285 EAST 286 WEST 287
%token JAN 288 FEB 289 MAR 290 APR 291 MAY 292 JUN 293 JUL 294 AUG 295 SEP 296 OCT 297 NOV 298 DEC 299
%token AM 300 PM 301
%left '+' '-'
%left '*' '/'
%left POWER NEGPOW
%precedence UNARY
%%
evaluationunit: expr
    ;
expr: sexa
    | date
    | number
    | PI
    | '+' expr %prec UNARY
    | '-' expr %prec UNARY
    | expr '+' expr
    | expr '-' expr
    | expr '*' expr
    | expr '/' expr
    | expr POWER expr
    | expr NEGPOW expr
    | INT '(' expr ')'
    | ABS '(' expr ')'
    | SIN '(' expr ')'
    | COS '(' expr ')'
    | TAN '(' expr ')'
    | ASIN '(' expr ')'
    | ACOS '(' expr ')'
    | ATAN '(' expr ')'
    | LN '(' expr ')'
    | LOG '(' expr ')'
    | SQRT '(' expr ')'
    | MOD '(' expr ',' expr ')'
    | KSTR_EVAL_MAX '(' expr ',' expr ')'
    | KSTR_EVAL_MIN '(' expr ',' expr ')'
    | DD '(' expr ',' expr ',' expr ')'
    | CONVERT '(' expr ',' NAME ',' NAME ')'
    | number unit
    | '(' expr ')'
    ;
unit: NAME
    | NAME NAME
    | NAME TO NAME
    ;
number: INTEGER
    | FLOAT
    ;
sexa: number hemi
    | INTEGER ':' number
    | INTEGER ':' number hemi
    | INTEGER number
    | INTEGER number hemi
    | INTEGER ':' INTEGER ':' number
    | INTEGER ':' INTEGER ':' number hemi
    | INTEGER INTEGER number
    | INTEGER INTEGER number hemi
    ;
hemi: NORTH
    | EAST
    | SOUTH
    | WEST
    ;
date: month INTEGER ',' INTEGER time
    | month INTEGER INTEGER time
    | INTEGER month INTEGER time
    | MMDDYY time
    ;
month: JAN | FEB | MAR | APR | MAY | JUN | JUL | AUG | SEP | OCT | NOV | DEC
    ;
time: %empty
    | sexa ampm
    ;
ampm: %empty
    | AM
    | PM
    ;
%%
