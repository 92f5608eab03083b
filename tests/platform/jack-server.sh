# Sourced by the checks that run on a private JACK server (jalv-check.sh, standalone-jack-check.sh):
# background clients started with spawn, a dummy-driver server of our own, and a cleanup on exit
# that stops them, clients first, and removes $work. The caller sets work and defines fail.

pids=()
cleanup() {
    exec 3>&- || true # a client's stdin, where the caller opened one
    # Clients first, the server (the first pid) last.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2> /dev/null || continue
        for _ in $(seq 1 30); do kill -0 "${pids[i]}" 2> /dev/null || break; sleep 0.1; done
        kill -9 "${pids[i]}" 2> /dev/null || true
        wait "${pids[i]}" 2> /dev/null || true
    done
    [ -n "${QS_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# spawn LOG COMMAND...: starts a background client that cleanup stops by its own pid. It keeps no
# descriptor beyond stdin/out/err, so a straggler can never hold a caller's lock file open.
spawn() {
    local log=$1
    shift
    (
        for fd in /proc/$BASHPID/fd/*; do
            n=${fd##*/}
            [ "$n" -gt 2 ] && eval "exec $n>&-"
        done
        exec "$@"
    ) > "$log" 2>&1 &
    pids+=($!)
}

# start_jack_server NAME: a server of our own at 48 kHz, so parallel runs and a user's JACK stay apart.
start_jack_server() {
    export JACK_DEFAULT_SERVER=$1-$$-$RANDOM JACK_NO_AUDIO_RESERVATION=1
    spawn "$work/jackd.log" jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 512
    timeout 15 jack_wait -w -t 10 > /dev/null 2>&1 || { cat "$work/jackd.log"; fail "jackd did not start"; }
}
