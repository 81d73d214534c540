# Writes OUTPUT, the icon ICON as a maskable icon: drawn at 60% of the
# size in the middle, within the circle of 80% that every launcher's mask
# keeps, on a background of the barrel's light wood that fills the square.
#   cmake -DICON=tynnyri.svg -DOUTPUT=maskable.svg -P maskable.cmake
file(READ ${ICON} icon)
string(REGEX REPLACE "<svg [^>]*>" "<svg x=\"20\" y=\"20\" width=\"60\" height=\"60\" viewBox=\"0 0 64 64\">"
       icon "${icon}")
file(WRITE ${OUTPUT} "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\" width=\"100\" height=\"100\">
  <rect width=\"100\" height=\"100\" fill=\"#f3e6d2\"/>
  ${icon}</svg>
")
