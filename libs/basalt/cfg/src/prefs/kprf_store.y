/* Preference store texts (v8preference): category.parameter : value ;
 * entries. Token codes are fixed here and mirrored in kprf_store.cpp, whose
 * action function works by rule number (the order below, from 1). */
%token NAME 258 STRING 259 FLOAT 260 INTEGER 261 NUMBER 262
%%
inputUnit: entryList
    ;
entryList: %empty
    | entryList entry ';'
    ;
entry: %empty
    | assignment
    | error
    ;
categoryName: NAME
    ;
assignment: categoryName '.' entryName ':' entryValue
    ;
entryName: NAME
    ;
entryValue: STRING
    | number
    | rgbTriple alphaPart
    ;
number: FLOAT
    | '-' FLOAT
    | INTEGER
    | '-' INTEGER
    ;
rgbTriple: number ',' number ',' number
    ;
alphaPart: %empty
    | ',' number
    ;
