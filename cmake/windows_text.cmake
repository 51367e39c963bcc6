# A text for the Windows zip, with CR LF line ends so that Notepad of any age
# shows its lines; the manual page is rendered to plain text first.
#   cmake -DINPUT=file -DOUTPUT=file [-DGROFF=groff] -P windows_text.cmake
if(GROFF)
    # Plain ASCII: no bold or underline by overstriking, no escape sequences.
    execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${INPUT}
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
