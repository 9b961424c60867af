# Lists every file of the page's build output (DIST) in a GResource description (OUTPUT), each
# stored compressed, plus the window's bridge script.
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND xml "  <gresource prefix=\"/com/mervantis/taliro-companion/ui\">\n")
foreach(file IN LISTS files)
    string(APPEND xml "    <file compressed=\"true\">${file}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n")
string(APPEND xml "  <gresource prefix=\"/com/mervantis/taliro-companion/bridge\">\n")
string(APPEND xml "    <file compressed=\"true\">bridge.js</file>\n")
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE ${OUTPUT} "${xml}")
