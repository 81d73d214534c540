# Writes a manual page as plain text for Windows: UTF-8 (π, ², ä) marked by a
# byte order mark, so that Notepad knows it, with CR LF line breaks.
#   cmake -DGROFF=... -DPAGE=tynnyri.1 -DTEXT=tynnyri.txt -P manual-text.cmake
execute_process(COMMAND ${GROFF} -k -man -Tutf8 -P-cbou ${PAGE}
                OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE ${TEXT} "${bom}${text}")
