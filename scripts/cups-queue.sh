# A private cupsd with a PDF queue as the default destination, for the printing tests.
# Sourced by scripts/test; exports CUPS_SERVER and TESMO_PDF_OUT.
start_cups_queue() {
  export TESMO_CUPS_DIR="${TESMO_CUPS_DIR:-/tmp/tesmo-cups-$$}"
  mkdir -p "$TESMO_CUPS_DIR"/{spool,cache,log,run,pdf,state}
  chmod 1777 "$TESMO_CUPS_DIR/pdf"
  cat > "$TESMO_CUPS_DIR/cupsd.conf" <<CONF
Listen $TESMO_CUPS_DIR/run/cups.sock
LogLevel warn
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
  cat > "$TESMO_CUPS_DIR/cups-files.conf" <<CONF
ServerRoot $TESMO_CUPS_DIR
StateDir $TESMO_CUPS_DIR/state
CacheDir $TESMO_CUPS_DIR/cache
RequestRoot $TESMO_CUPS_DIR/spool
TempDir $TESMO_CUPS_DIR/spool
ErrorLog $TESMO_CUPS_DIR/log/error_log
AccessLog $TESMO_CUPS_DIR/log/access_log
PageLog $TESMO_CUPS_DIR/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
CONF
  # cups-pdf writes where its own configuration says; point it at our folder.
  if [ -f /etc/cups/cups-pdf.conf ]; then
    cp /etc/cups/cups-pdf.conf "$TESMO_CUPS_DIR/cups-pdf.conf"
  fi
  cupsd -c "$TESMO_CUPS_DIR/cupsd.conf" -s "$TESMO_CUPS_DIR/cups-files.conf" || return 0
  export CUPS_SERVER="$TESMO_CUPS_DIR/run/cups.sock"
  for _ in $(seq 50); do lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
  lpadmin -p TesmoPDF -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null \
    || lpadmin -p TesmoPDF -E -v cups-pdf:/ -m everywhere 2>/dev/null || true
  lpadmin -d TesmoPDF 2>/dev/null || true
}

stop_cups_queue() {
  if [ -n "${TESMO_CUPS_DIR:-}" ] && [ -f "$TESMO_CUPS_DIR/run/cupsd.pid" ]; then
    kill "$(cat "$TESMO_CUPS_DIR/run/cupsd.pid")" 2>/dev/null || true
  fi
  pkill -f "cupsd -c ${TESMO_CUPS_DIR:-/nonexistent}/cupsd.conf" 2>/dev/null || true
}
