/* Colour library files: an optional title line, then one line per colour,
 * a quoted name and three or five integers. Token codes are fixed here and
 * mirrored in kclb_library.cpp, whose action function works by rule number
 * (the order below, from 1). */
%token NAME 258 STRING 259 INTEGER 260 FLOAT 261 NUMBER 262 TITLE 263
%%
colorFile: titleOpt colorList
    | error
    ;
titleOpt: %empty
    | TITLE STRING
    ;
colorList: %empty
    | colorList color
    ;
color: STRING INTEGER INTEGER INTEGER
    | STRING INTEGER INTEGER INTEGER INTEGER INTEGER
    ;
