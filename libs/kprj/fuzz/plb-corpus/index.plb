NAME "Cut"
"A" { INTERNAL 41 "WGS 84" "Nowhere" 0 12: 1 99: 3 100: 4 }
