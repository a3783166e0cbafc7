NAME "Codes"
"WGS 84 / UTM zone 31N (32631)" { INTERNAL 1 "WGS 84" "WGS 84" 31 3: 1 "meters" }
"Duplicate (32631)" { INTERNAL 1 "WGS 84" "WGS 84" 32 3: 1 "meters" }
"No code" { INTERNAL 1 "WGS 84" "WGS 84" 33 3: 1 }
"Close) then open (-7" { INTERNAL 9 "WGS 84" "" 0 2: 0.9996 6: 500000 }
"Huge (99999999999)" { INTERNAL 0 "Clarke 1866" "NAD27" 0 }
"4326" { INTERNAL 0 "WGS 84" "WGS 84" 0 "degrees" }
"()" { EXTERNAL "outsideproj" "WGS 84" "WGS 84" 0 1: 2 }
