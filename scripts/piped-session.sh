# Sourced, not run, by the checks of an installed or shipped program: the simulated daemon
# on a free loopback port, and the piped session that the program must print against it.
# The sourcing script defines fail() and ends $sim_pid on exit.

# The session typed: a frequency set, then read back.
session_input=$'af 1880\nget\nexit\n'

# start_simulated_daemon SIM LOG: starts it; sets sim_pid and address (host:port).
start_simulated_daemon() {
  "$1" --listen=127.0.0.1:0 >"$2" 2>&1 &
  sim_pid=$!
  for _ in $(seq 400); do grep -q "listening on" "$2" && break; sleep 0.05; done
  address=$(sed -n 's/^listening on //p' "$2")
  [[ -n $address ]] || fail "the simulated daemon did not start"
}

# session_transcript ADDRESS: what the program prints for the session, dialled to ADDRESS.
session_transcript() {
  printf '%s' "Подключено к $1
Доступные команды:
  av          - проверить связь с устройством
  af <мгц>    - установить частоту, например: af 1880
  get         - показать текущую частоту
  help        - показать список команд
  exit        - выйти из CLI
> ok
> frequency=1880 MHz
> "
}
