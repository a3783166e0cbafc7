/* The projection library (".plb"). Token codes are fixed here and mirrored
 * in kprj_plbio.cpp, whose action function works by rule number (the order
 * below, from 1). The rules for the item name, the projection kind and the
 * spheroid and datum names are reduced as soon as they are read, so the
 * reader can act on them before the rest of the item follows. */
%token NAME 258 STRING 259 INTEGER 260 FLOAT 261 NUMBER 262
%token NAMEKEY 263 INTERNAL 264 EXTERNAL 265 DLL 266
%%
plbfile: error
    | title items
    ;
title: NAMEKEY STRING
    ;
items: %empty
    | items item
    ;
item: itemname '{' kind names number pairs units '}'
    ;
itemname: STRING
    ;
kind: INTERNAL INTEGER
    | EXTERNAL STRING
    | DLL STRING
    ;
names: STRING STRING
    ;
pairs: %empty
    | pairs pair
    ;
pair: INTEGER ':' number
    ;
units: %empty
    | STRING
    ;
number: INTEGER
    | FLOAT
    | '-' INTEGER
    | '-' FLOAT
    ;
