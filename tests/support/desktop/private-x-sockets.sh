# Sourced by sh, as root, inside a new mount and network namespace before an X server starts
# there: gives the namespace a folder of X sockets of its own.
#
# In a private network namespace the X server's abstract socket is the namespace's own, but the
# socket file under /tmp/.X11-unix is the machine's, as is the lock file by which xvfb-run -a
# picks a free display. When a display test and a namespaced one pick the same number at once (two
# test runs on one machine), a namespaced server in a PID namespace of its own does not see the
# other server's process behind the lock, takes the display over, and its socket file replaces
# the other's. WebKit's web processes, in network namespaces of their own, connect through that
# file, reach the wrong server and are turned away ("Invalid MIT-MAGIC-COOKIE-1 key"), and the
# program then ends at its start.
mkdir -p /tmp/.X11-unix &&
  mount -t tmpfs -o mode=1777,size=1m brisko-x11 /tmp/.X11-unix
