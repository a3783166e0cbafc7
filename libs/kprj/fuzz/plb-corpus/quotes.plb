NAME "Quotes \" and \\"
"It\"s" { EXTERNAL "a\\b" "WGS 84" "WGS 84" 0 }
"B" { INTERNAL