# shellcheck shell=bash
# Sourced by the tests that give a mount namespace of their own its own /etc.
# private_etc FOLDER [FILE...]: a copy of /etc in FOLDER, each FILE in place
# of the machine's file of its name, bound over /etc as a folder: a file
# bound over one of the machine's own would be dropped from the namespace by
# the first rename over that file outside it (useradd makes one). False
# where any step fails.
private_etc() {
  local folder=$1 file
  shift
  mkdir "$folder" && cp -a /etc/. "$folder" || return 1
  for file in "$@"; do
    rm -f "$folder/${file##*/}" && cp "$file" "$folder/" || return 1
  done
  mount --bind "$folder" /etc
}
