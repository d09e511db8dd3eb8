# The tool takes nothing from the C++ runtime: no operator new or delete, no
# exceptions, no guards, nothing of std:: that is not a template made in it.
# Linked statically it would carry that code; on the shared library it would
# load libstdc++ for it, half a millisecond of every run.
#   cmake -DTOOL=... -DSANITIZED=true|false -P takes_nothing_from_the_cpp_runtime.cmake
if(SANITIZED)
  message("Skipped: the sanitizers' runtimes bring the C++ runtime with them")
  return()
endif()
execute_process(COMMAND nm ${TOOL} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm cannot read ${TOOL}")
endif()
string(REGEX MATCHALL " [TUWV] (_Znw|_Zna|_Zdl|_Zda|__gxx_personality|__cxa_(begin_catch|throw|guard|pure_virtual)|_ZNSt|_ZSt9terminate)[A-Za-z0-9_]*"
       taken "${symbols}")
if(taken)
  message(FATAL_ERROR "the tool takes from the C++ runtime:${taken}")
endif()
