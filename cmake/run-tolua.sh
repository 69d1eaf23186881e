#!/bin/sh
# Runs the tolua++ generator, dropping its advisory note about globals (every
# bound global variable triggers it) while keeping real errors and the exit code.
out=$("$@" 2>&1)
status=$?
printf '%s\n' "$out" | grep -v -e 'Mapping variable to global may degrade performance' -e '^$' >&2
exit $status
