# A private cupsd with a PDF queue (cups-pdf) as its default destination, for the printing
# tests. Sourced by scripts/test. start_cups_queue exports:
#   CUPS_SERVER    the private cupsd's socket (libcups, and so Qt, print there)
#   TESMO_PDF_OUT  the folder where cups-pdf writes the PDFs of this user's jobs
# It is quiet, and calling it again while its cupsd runs changes nothing. cupsd runs as root
# (it runs the cups-pdf backend, mode 0700, only as root): directly when the caller is root,
# through sudo otherwise. Without either, or without the packages, CUPS_SERVER stays unset and
# the printing test skips.

_tesmo_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -n "$@"; fi
}

# Every function here returns 0: scripts/test runs with errexit.

# The process id of our cupsd when it runs, else nothing.
_tesmo_cups_pid() {
  local pidfile="${TESMO_CUPS_DIR:-}/run/cupsd.pid"
  if [ -n "${TESMO_CUPS_DIR:-}" ] && [ -s "$pidfile" ] && _tesmo_root kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    cat "$pidfile"
  fi
  return 0
}

# Where cups-pdf puts a job of the user running this script: its "Out" setting, with ${HOME}
# and ${USER} of that user (the default configuration says ${HOME}/PDF).
_tesmo_pdf_out() {
  local out='${HOME}/PDF' line user home
  if [ -r /etc/cups/cups-pdf.conf ]; then
    line="$(sed -n 's/^[[:space:]]*Out[[:space:]]\+//p' /etc/cups/cups-pdf.conf | tail -n 1 || true)"
    [ -n "$line" ] && out="$line"
  fi
  user="$(id -un)"
  home="$(getent passwd "$user" | cut -d: -f6 || true)"
  out="${out//\$\{HOME\}/${home:-$HOME}}"
  out="${out//\$\{USER\}/$user}"
  printf '%s\n' "$out"
}

start_cups_queue() {
  export TESMO_CUPS_DIR="${TESMO_CUPS_DIR:-/tmp/tesmo-cups}"
  if [ -n "$(_tesmo_cups_pid)" ] && CUPS_SERVER="$TESMO_CUPS_DIR/run/cups.sock" lpstat -d 2>/dev/null \
    | grep -q TesmoPDF; then
    export CUPS_SERVER="$TESMO_CUPS_DIR/run/cups.sock"
    export TESMO_PDF_OUT="$(_tesmo_pdf_out)"
    return 0
  fi
  stop_cups_queue # one left from before that no longer answers
  if ! _tesmo_root true 2>/dev/null || ! _tesmo_root test -x /usr/sbin/cupsd \
    || ! _tesmo_root test -x /usr/lib/cups/backend/cups-pdf; then
    echo "cups-queue: no private print queue (needs root or sudo, cups and printer-driver-cups-pdf)" >&2
    return 0
  fi
  local ppd
  ppd="$(find /usr/share/ppd /usr/share/cups/model -name 'CUPS-PDF_opt.ppd*' 2>/dev/null | head -n 1 || true)"

  # cupsd runs filters as lp, which must reach the spool and temporary folders.
  _tesmo_root mkdir -p "$TESMO_CUPS_DIR"/{spool,tmp,cache,log,run,state,ppd}
  _tesmo_root chown root "$TESMO_CUPS_DIR" "$TESMO_CUPS_DIR"/{spool,tmp,cache,log,run,state,ppd}
  _tesmo_root chmod 0755 "$TESMO_CUPS_DIR" "$TESMO_CUPS_DIR"/{cache,log,run,state,ppd}
  _tesmo_root chgrp lp "$TESMO_CUPS_DIR"/{spool,tmp} 2>/dev/null || true
  _tesmo_root chmod 0710 "$TESMO_CUPS_DIR/spool"
  _tesmo_root chmod 1777 "$TESMO_CUPS_DIR/tmp"
  _tesmo_root tee "$TESMO_CUPS_DIR/cupsd.conf" >/dev/null <<CONF
Listen $TESMO_CUPS_DIR/run/cups.sock
LogLevel warn
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
  _tesmo_root tee "$TESMO_CUPS_DIR/cups-files.conf" >/dev/null <<CONF
ServerRoot $TESMO_CUPS_DIR
StateDir $TESMO_CUPS_DIR/state
CacheDir $TESMO_CUPS_DIR/cache
RequestRoot $TESMO_CUPS_DIR/spool
TempDir $TESMO_CUPS_DIR/tmp
ErrorLog $TESMO_CUPS_DIR/log/error_log
AccessLog $TESMO_CUPS_DIR/log/access_log
PageLog $TESMO_CUPS_DIR/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
CONF
  if ! _tesmo_root cupsd -t -c "$TESMO_CUPS_DIR/cupsd.conf" -s "$TESMO_CUPS_DIR/cups-files.conf" \
    >/dev/null 2>&1; then
    echo "cups-queue: cupsd refuses its configuration in $TESMO_CUPS_DIR" >&2
    return 0
  fi
  # In the foreground of a background job, so that its process id is ours to stop (through
  # sudo, which passes the signal on).
  local cupsd=(cupsd -f -c "$TESMO_CUPS_DIR/cupsd.conf" -s "$TESMO_CUPS_DIR/cups-files.conf")
  if [ "$(id -u)" -eq 0 ]; then
    "${cupsd[@]}" </dev/null >/dev/null 2>&1 &
  else
    sudo -n "${cupsd[@]}" </dev/null >/dev/null 2>&1 &
  fi
  echo $! | _tesmo_root tee "$TESMO_CUPS_DIR/run/cupsd.pid" >/dev/null
  local socket="$TESMO_CUPS_DIR/run/cups.sock"
  for _ in $(seq 100); do
    CUPS_SERVER="$socket" lpstat -r >/dev/null 2>&1 && break
    sleep 0.1
  done
  if [ -n "$ppd" ]; then
    CUPS_SERVER="$socket" lpadmin -p TesmoPDF -E -v cups-pdf:/ -P "$ppd" >/dev/null 2>&1 || true
  else
    CUPS_SERVER="$socket" lpadmin -p TesmoPDF -E -v cups-pdf:/ -m raw >/dev/null 2>&1 || true
  fi
  if ! CUPS_SERVER="$socket" lpadmin -d TesmoPDF >/dev/null 2>&1; then
    echo "cups-queue: the PDF queue could not be added, see $TESMO_CUPS_DIR/log/error_log" >&2
    stop_cups_queue
    return 0
  fi
  export CUPS_SERVER="$socket"
  export TESMO_PDF_OUT="$(_tesmo_pdf_out)"
}

stop_cups_queue() {
  local pid
  pid="$(_tesmo_cups_pid)"
  if [ -n "$pid" ]; then
    _tesmo_root kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      _tesmo_root kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  unset CUPS_SERVER
  return 0
}
