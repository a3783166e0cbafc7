/* Preference definition files (.pdf): header clauses, then one parameter
 * declaration after another. Token codes are fixed here and mirrored in
 * kpmg_pdf.cpp, whose action function works by rule number (the order
 * below, from 1). */
%token NAME 258 NUMBER 259 STRING 260 FLOAT 261 INTEGER 262
%token PDF 263 BOOLEAN 264 DEFAULT 265 DIRECTORY 266 ENUMS 267 KPMG_MIN 268 KPMG_MAX 269
%token FILENAME 270 MAXLENGTH 271 MULTILINE 272 NEWFILE 273 NOCHECK 274 ENVEXPAND 275
%token TITLE 276 READONLY 277 TYPEDEF 278 SHOWON 279 HIDEON 280 UNIX 281 PC 282
%%
inputUnit: pdfMarker
    | headerList parameterList
    ;
pdfMarker: '%' PDF
    ;
headerList: %empty
    | headerList headerClause
    ;
headerClause: TITLE STRING ';'
    | condition ';'
    ;
condition: READONLY archList
    | HIDEON archList
    | SHOWON archList
    ;
archList: %empty
    | archList arch
    ;
arch: UNIX
    | PC
    | STRING
    | NAME
    ;
parameterList: %empty
    | parameterList parameter
    ;
nameSeen: %empty
    ;
parameter: NAME nameSeen labelPart ':' defaultValue description restriction attributeList ';'
    ;
labelPart: %empty
    | '(' STRING ')'
    ;
defaultValue: STRING
    | ENVEXPAND STRING
    | number
    | rgbTriple alphaPart
    ;
description: STRING
    ;
restriction: %empty
    | booleanClause
    | maxLengthClause
    | rangeClause
    | enumClause
    ;
maxLengthClause: MAXLENGTH number
    ;
booleanClause: BOOLEAN STRING STRING
    ;
rangeClause: minClause
    | maxClause
    | minClause maxClause
    ;
minClause: KPMG_MIN number
    ;
maxClause: KPMG_MAX number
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
enumClause: ENUMS '{' enumStart enumItems '}'
    ;
enumStart: %empty
    ;
enumItems: enumItem
    | enumItems enumItem
    ;
enumItem: STRING STRING
    ;
attributeList: %empty
    | attributeList attribute
    ;
attribute: condition
    | DEFAULT archList conditionalValue
    | MULTILINE
    | FILENAME fileOptions
    | DIRECTORY fileOptions
    ;
fileOptions: %empty
    | fileOptions fileOption
    ;
fileOption: NEWFILE
    | NOCHECK
    | TYPEDEF STRING
    ;
conditionalValue: STRING
    | ENVEXPAND STRING
    | number
    | rgbTriple alphaPart
    ;
