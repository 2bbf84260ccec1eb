# Sourced by sh, as root, inside a new mount and network namespace before an X server starts
# there: gives the namespace a folder of X sockets of its own.
#
# In a private network namespace the X server's abstract socket is the namespace's own, but the
# socket file under /tmp/.X11-unix is the machine's. A server there takes the first display
# number whose abstract socket it can bind (virtual-display.sh), which is free in the namespace
# even when a server outside has it, and its socket file then replaces that server's. WebKit's
# web processes, in network namespaces of their own, connect through that file, reach the wrong
# server and are turned away ("Invalid MIT-MAGIC-COOKIE-1 key"), and the program then ends at its
# start.
mkdir -p /tmp/.X11-unix &&
  mount -t tmpfs -o mode=1777,size=1m brisko-x11 /tmp/.X11-unix
