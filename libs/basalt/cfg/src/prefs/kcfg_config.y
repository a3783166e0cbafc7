/* Configuration files (.cfg): the change statements of one level of a
 * device class. Token codes are fixed here and mirrored in kcfg_db_files.cpp,
 * whose action function works by rule number (the order below, from 1). */
%token NAME 258 STRING 259 FLOAT 260 INTEGER 261 NUMBER 262
%%
inputUnit: statements
    ;
statements: %empty
    | statements statement ';'
    ;
statement: %empty
    | create
    | delete
    | set
    | error
    ;
create: device ':' template
    ;
delete: device ':'
    ;
set: device '.' parameter ':' value
    ;
device: NAME
    | STRING
    ;
template: NAME
    | STRING
    ;
parameter: NAME
    ;
value: STRING
    | number
    ;
number: FLOAT
    | '-' FLOAT
    | INTEGER
    | '-' INTEGER
    ;
