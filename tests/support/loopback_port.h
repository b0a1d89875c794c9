// Loopback TCP ports for the servers the tests start.
#pragma once

// A loopback port free right now: bind to port 0 and ask which one the kernel chose.
int freeLoopbackPort();

// Whether something accepts connections on the loopback port.
bool acceptsOnLoopback(int port);
