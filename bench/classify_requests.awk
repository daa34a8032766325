# Reads the output of `strace -f -C -y -s 0` and sorts every read-type and
# write-type system call by the file it went to: library sources (LIB/*.TXT),
# cleaned copies (LIB/*.$$$), COMMAND.DAT, the console (standard error,
# headless) and start-up (the loader reading shared libraries).
# Prints "class kind calls bytes" lines, then strace's own summary table
# prefixed with "summary ".
function kindOf(call) {
  if (call ~ /^(read|pread64|readv|preadv|preadv2)$/) return "read"
  if (call ~ /^(write|pwrite64|writev|pwritev|pwritev2)$/) return "write"
  return ""
}

/^% time|^------|^ *[0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+/ { print "summary " $0; next }

{
  line = $0
  sub(/^[0-9]+ +/, "", line)
  open = index(line, "(")
  if (open == 0) next
  kind = kindOf(substr(line, 1, open - 1))
  if (kind == "") next
  rest = substr(line, open + 1)
  fd = rest
  sub(/[<,].*/, "", fd)
  path = ""
  if (substr(rest, length(fd) + 1, 1) == "<") {
    path = substr(rest, length(fd) + 2)
    sub(/>.*/, "", path)
  }
  result = line
  sub(/.*= /, "", result)
  sub(/ .*/, "", result)

  if (path ~ /\/LIB\/[^\/]*\.[Tt][Xx][Tt]$/) class = "sources"
  else if (path ~ /\/LIB\/[^\/]*\.\$\$\$$/) class = "copies"
  else if (path ~ /\/COMMAND\.DAT$/) class = "database"
  else if (fd == "2") class = "console"
  else class = "startup"

  calls[class " " kind]++
  if (result ~ /^[0-9]+$/) bytes[class " " kind] += result
}

END {
  split("sources copies database console startup", classes, " ")
  for (c = 1; c <= 5; c++) {
    for (k = 0; k < 2; k++) {
      key = classes[c] " " (k == 0 ? "read" : "write")
      printf "%s %d %.0f\n", key, calls[key], bytes[key]
    }
  }
}
