# Stage times for the build and CI scripts (sourced, POSIX sh).
#
#   . scripts/stages.sh
#   stage NAME command [args...]
#
# runs the command, prints how long it took and records the seconds in one
# file shared with nested scripts ($ORVIK_STAGE_TIMES); the outermost script
# prints the whole table when it ends, also after a failure, so that a stage
# that became slower is seen at once. Beside the wall-clock time the table
# shows the processor time the stage's processes used (user + system), which
# other load on the machine changes less.

_stages_format() {
  printf '%dm%02ds' $(($1 / 60)) $(($1 % 60))
}

_stages_report() {
  _stages_total=$(($(date +%s) - _stages_started))
  echo
  printf 'Stage times:\n  %-18s %8s %8s\n' stage wall cpu
  while read -r _stages_name _stages_secs _stages_rc _stages_cpu; do
    _stages_note=""
    [ "$_stages_rc" = 0 ] || _stages_note="  (failed: exit $_stages_rc)"
    [ -n "$_stages_cpu" ] && _stages_cpu=$(_stages_format "$_stages_cpu")
    printf '  %-18s %8s %8s%s\n' "$_stages_name" "$(_stages_format "$_stages_secs")" \
      "${_stages_cpu:--}" "$_stages_note"
  done <"$ORVIK_STAGE_TIMES"
  printf '  %-18s %8s\n' total "$(_stages_format "$_stages_total")"
  rm -f "$ORVIK_STAGE_TIMES"
}

if [ -z "${ORVIK_STAGE_TIMES:-}" ]; then
  ORVIK_STAGE_TIMES=$(mktemp)
  export ORVIK_STAGE_TIMES
  _stages_started=$(date +%s)
  trap '_stages_rc=$?; _stages_report; exit $_stages_rc' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
fi

# stage NAME command [args...]: a failing command ends the script with its
# status once its time is recorded. Shell functions work as commands; they
# run in a subshell with -e.
stage() {
  _stage_name=$1
  shift
  echo "==> $_stage_name"
  _stage_start=$(date +%s)
  _stage_cpu_file=$(mktemp)
  set +e
  (
    set -e
    "$@"
    times >"$_stage_cpu_file"
  )
  _stage_rc=$?
  set -e
  _stage_secs=$(($(date +%s) - _stage_start))
  # `times`: user and system time of the stage's shell and of its processes.
  _stage_cpu=$(awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); t += u[1] * 60 + u[2] + s[1] * 60 + s[2] }
    END { if (NR) printf "%.0f", t }' "$_stage_cpu_file")
  rm -f "$_stage_cpu_file"
  echo "$_stage_name $_stage_secs $_stage_rc $_stage_cpu" >>"$ORVIK_STAGE_TIMES"
  echo "<== $_stage_name $(_stages_format "$_stage_secs")"
  [ "$_stage_rc" = 0 ] || exit "$_stage_rc"
}
