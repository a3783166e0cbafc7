NAME "L"
A { internal 9 "WGS 84" "WGS 84" 0 }
