/* Selection criteria. e is an expression (a number or a string), c a
 * condition (always a number). Code is generated in the actions of
 * ksel_code_parse.cpp, which work by rule number: the rules below counted
 * from 1 in their order. Keep the two in step. */
%token NAME 258 STRING 259 NUMBER 260 INTEGER 261 FLOAT 262 MMDDYY 263
%token ABS 264 ACOS 265 AND 266 ASIN 267 ATAN 268 BETWEEN 269 CONDITIONAL 270
%token CONTAINS 271 DD 272 GT 273 GE 274 LT 275 LE 276 EQ 277 NE 278 NOT 279
%token OR 280 INT 281 MOD 282 POWER 283 NEGPOW 284 KSEL_CODE_MAX 285
%token KSEL_CODE_MIN 286 EVEN 287 ODD 288 ROW 289 FORMAT 290 SIN 291 COS 292
%token TAN 293 LN 294 LOG 295 SQRT 296 CONVERT 297 TO 298 PI 299 NORTH 300
%token SOUTH 301 EAST 302 WEST 303 KSEL_TRUE 304 KSEL_FALSE 305
%token KSEL_DEFAULT 306 LOGICAL 307 BOOLEAN 308 UPPERCASE 309 LOWERCASE 310
%token JAN 311 FEB 312 MAR 313 APR 314 MAY 315 JUN 316 JUL 317 AUG 318
%token SEP 319 OCT 320 NOV 321 DEC 322 AM 323 PM 324
%token BEFORE_BRACKET 325 AFTER_BRACKET 326 UMINUS 327 UPLUS 328

/* Loosest first. NOT governs the whole conjunction or disjunction to its
 * right; unary signs bind tightest. */
%right NOT
%left AND OR
%nonassoc GT GE LT LE EQ NE BETWEEN CONTAINS
%left '+' '-'
%left '*' '/'
%left POWER NEGPOW
%right UMINUS UPLUS
%%
criteria: e
    | c
    | error
    ;
e: '$' NAME ref
    | '$' STRING ref
    | NAME ref
    | STRING
    | time
    | date
    | INTEGER
    | FLOAT
    | INTEGER unit
    | FLOAT unit
    | PI
    | e '+' e
    | e '-' e
    | e '*' e
    | e '/' e
    | e POWER e
    | e NEGPOW e
    | INT '(' e ')'
    | ABS '(' e ')'
    | SIN '(' e ')'
    | COS '(' e ')'
    | TAN '(' e ')'
    | ASIN '(' e ')'
    | ACOS '(' e ')'
    | ATAN '(' e ')'
    | LN '(' e ')'
    | LOG '(' e ')'
    | SQRT '(' e ')'
    | MOD '(' e ',' e ')'
    | DD '(' e ',' e ',' e ')'
    | KSEL_CODE_MAX '(' e ',' e ')'
    | KSEL_CODE_MIN '(' e ',' e ')'
    | FORMAT '(' STRING ',' e ')'
    | UPPERCASE '(' e ')'
    | LOWERCASE '(' e ')'
    | FORMAT '(' e ')'
    | CONVERT '(' e ',' NAME ',' NAME ')'
    | cond_open cases '}'
    | ROW
    | ROW '(' ')'
    | '+' e %prec UPLUS
    | '-' e %prec UMINUS
    | '(' e ')'
    ;
cond_open: CONDITIONAL '{'
    ;
cases: case
    | cases ',' case
    ;
case: case_open c case_test e
    ;
case_open: '('
    ;
case_test: ')'
    ;
c: KSEL_TRUE
    | KSEL_FALSE
    | KSEL_DEFAULT
    | e EQ e
    | e NE e
    | e LT e
    | e LE e
    | e GT e
    | e GE e
    | e CONTAINS e
    | c AND c
    | c OR c
    | e BETWEEN e AND e
    | EVEN '(' e ')'
    | ODD '(' e ')'
    | NOT c
    | LOGICAL '(' e ')'
    | BOOLEAN '(' e ')'
    | '(' c ')'
    ;
ref: %empty
    | BEFORE_BRACKET e ']'
    | AFTER_BRACKET e ']'
    | '[' e ']'
    ;
unit: NAME
    | NAME NAME
    | NAME TO NAME
    ;
number: INTEGER
    | FLOAT
    ;
direction: NORTH
    | SOUTH
    | EAST
    | WEST
    ;
opt_direction: %empty
    | direction
    ;
time: number direction
    | INTEGER ':' number opt_direction
    | INTEGER number opt_direction
    | INTEGER ':' INTEGER ':' number opt_direction
    | INTEGER INTEGER number opt_direction
    ;
month: JAN | FEB | MAR | APR | MAY | JUN | JUL | AUG | SEP | OCT | NOV | DEC
    ;
clock: %empty
    | time
    | time AM
    | time PM
    ;
date: month INTEGER ',' INTEGER clock
    | month INTEGER INTEGER clock
    | INTEGER month INTEGER clock
    | MMDDYY clock
    ;
