name "Kinds"
"Utm" { internal 1 "WGS84" "" 32 3: -1 }
"Outside" { dll "outsideproj" "GRS 1980" "NAD27" 0 1 : -2.5e3 "feet" }
"SP" { internal 2 "GRS 1980" "HARN" 101 }
"Chosen" { external "x" "" "" -3 12: 1 3: 0.5 8: 4 }
