# A text for the Windows zip, with CR LF line ends so that Notepad of any age
# shows its lines; the manual page is rendered to plain text first, as the
# Windows build's own manual.
#   cmake -DINPUT=file -DOUTPUT=file [-DGROFF=groff] -P windows_text.cmake
if(GROFF)
    # Plain ASCII: no bold or underline by overstriking, no escape sequences;
    # the Windows build's manual, and no word split across lines.
    execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rwindows=1 -rHY=0 ${INPUT}
                    OUTPUT_VARIABLE text RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "groff could not render ${INPUT}")
    endif()
else()
    file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
