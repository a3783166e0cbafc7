/* A small calculator used to test the table-driven parser: assignments,
 * printing, an action that reports an error and one that aborts. */
%define api.prefix {calctest}
%token INTEGER FLOAT NAME STRING DATE PRINT GE GT FAIL STOP
%left '+' '-'
%left '*' '/'
%%
program: %empty
       | program statement
       ;
statement: NAME '=' expr ';'
         | PRINT expr ';'
         | PRINT STRING ';'
         | FAIL ';'
         | STOP ';'
         | error ';'
         ;
expr: expr '+' expr
    | expr '-' expr
    | expr '*' expr
    | expr '/' expr
    | '(' expr ')'
    | INTEGER
    | FLOAT
    | NAME
    ;
%%
