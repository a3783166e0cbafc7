/* The units file: sections of unit lines "name scale [offset] ;". At the
 * top level of the scale a '-' does not continue the scale: it starts the
 * offset, so the scale's top level joins terms with '+' only. Token codes
 * are fixed here and mirrored in kcvt_units.cpp, whose action function
 * works by rule number (the order below, from 1). */
%token NAME 258 STRING 259 INTEGER 260 FLOAT 261 NUMBER 262
%token ANGLE 263 DISTANCE 264 VOLUME 265 AREA 266 TIME 267 PI 268
%%
file: error
    | sections
    ;
sections: section
    | sections section
    ;
section: type '{' units '}'
    ;
type: DISTANCE
    | ANGLE
    | VOLUME
    | AREA
    | TIME
    ;
units: %empty
    | units unit
    ;
unit: name scale offset ';'
    ;
name: STRING
    | NAME
    ;
offset: %empty
    | expr
    ;
primary: FLOAT
    | INTEGER
    | PI
    | '(' expr ')'
    ;
operand: primary
    | '-' operand
    ;
mexpr: primary
    | mexpr '*' operand
    | mexpr '/' operand
    ;
uexpr: mexpr
    | '-' uexpr
    ;
expr: uexpr
    | expr '+' uexpr
    | expr '-' uexpr
    ;
scale: uexpr
    | scale '+' uexpr
    ;
