# For scripts run with cmake -P. run(<command> <arguments>...) runs a command and stops the script, with
# the command, its exit status and what it printed, when it fails; it sets output (its standard output)
# and errors (its standard error) in the caller's scope.
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGV}")
    message(FATAL_ERROR "${command} failed (${status}):\n${output}${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()
