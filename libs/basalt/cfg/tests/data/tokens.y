/* Accepts any sequence of the tokens the scanner tests produce. */
%define api.prefix {tokentest}
%token INTEGER FLOAT NAME STRING DATE GE GT BETWEEN
%%
input: %empty
     | input item
     ;
item: INTEGER | FLOAT | NAME | STRING | DATE | GE | GT | BETWEEN
    | '-' | '/' | '*' | '.' | '=' | '>' | '<' | '(' | ')' | ',' | ';' | '\n' | '+' | '@' | '$'
    ;
%%
