/* Accepts any sequence of the tokens a projection library holds. */
%define api.prefix {klexbench}
%token INTEGER FLOAT NAME STRING KW_NAME KW_INTERNAL
%%
input: %empty
     | input item
     ;
item: INTEGER | FLOAT | NAME | STRING | KW_NAME | KW_INTERNAL
    | '{' | '}' | ':' | '(' | ')' | '+' | ',' | '-' | '.' | '/' | '[' | ']' | ';' | '&' | '\'' | '='
    ;
%%
