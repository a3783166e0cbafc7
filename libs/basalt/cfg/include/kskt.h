/* IPv4 TCP streams over BSD sockets: listening and connected sockets,
 * accepting with a time-out, whole-buffer reads and writes, host and
 * service names, a second connection negotiated over an existing one, and
 * fetching one file from a web server with an HTTP/1.0 GET.
 *
 * A socket is a descriptor as a 32-bit integer; -1 means none. Failures are
 * return values (-1 or NULL) with errno left for the caller; nothing here
 * makes error reports. Ports are 16-bit values in network byte order unless
 * a parameter says host order. Sends never raise SIGPIPE (MSG_NOSIGNAL).
 * A socket is used by one thread at a time. Texts are the build's type
 * unless said 8-bit. */
#ifndef BASALT_KSKT_H
#define BASALT_KSKT_H

#include "ktxt.h"

#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Options of kskt_SetSocketOption. */
#define KSKT_KEEPALIVE 2 /* value: int32_t flag */
#define KSKT_LINGER 3    /* value: int32_t[2] {on/off, seconds}, low 16 bits used */

/* Modes of kskt_OpenInetStream. */
#define KSKT_BIND 0
#define KSKT_CONNECT 1

/* Roles of kskt_EstablishSecondaryConnection. */
#define KSKT_OFFER 0
#define KSKT_ACCEPT 1

/* Called with the host name when a connection could not be made; a return
 * of 0 asks for one more attempt. */
typedef int (*Kskt_RetryFunction)(const Ktxt_TChar *host);

/* The TCP port of a service ("tcp"), network order, sign-extended; -1 when
 * unknown. */
BASALT_API int32_t kskt_GetTCPPort(const Ktxt_TChar *service);
BASALT_API uint16_t kskt_HtoNS(uint16_t value);
BASALT_API uint16_t kskt_NtoHS(uint16_t value);
/* A socket bound (mode 0) or connected (mode 1) to the port at the first
 * usable address of a NULL-terminated list of 4-byte IPv4 addresses
 * (network order); NULL binds to all local addresses. A further address is
 * tried only after EHOSTUNREACH. -1 on failure or for another mode. */
BASALT_API int32_t kskt_OpenInetStream(uint16_t port, char **addresses, int32_t length, int32_t mode);
/* listen() with a backlog of 5 on each socket; the number now listening. */
BASALT_API int32_t kskt_StartToListen(int32_t count, const int32_t *sockets);
/* Accepts on the first of the sockets that becomes ready within the
 * time-out (NULL: no limit); the new socket, or -1. */
BASALT_API int32_t kskt_WaitForConnection(int32_t count, const int32_t *sockets, struct timeval *timeout);
/* Connects to host at the service's port (when given and known) or at the
 * host-order port. With the local flag a host equal to this computer's
 * name is not connected to. See Kskt_RetryFunction. */
BASALT_API int32_t kskt_ConnectToServer(const Ktxt_TChar *host, int32_t local, const Ktxt_TChar *service, uint16_t port,
                                        Kskt_RetryFunction retry);
/* A second connection between the two ends of primary: the offering side
 * listens on a new port of its address and sends the port as 8 hexadecimal
 * characters; the accepting side connects to the peer's address at that
 * port. The offering side accepts only a connection from the primary
 * peer's address. Blocks up to 60 seconds. The new socket, or -1. */
BASALT_API int32_t kskt_EstablishSecondaryConnection(int32_t primary, int32_t role, const Ktxt_TChar *tag);
/* 0, or -1 for a failure or an unknown option. */
BASALT_API int32_t kskt_SetSocketOption(int32_t socket, int32_t option, const void *value);
/* 0, or the errno of a failure. */
BASALT_API int32_t kskt_SetNonBlocking(int32_t socket);
/* 1 when the descriptor is no socket, 0 when it is, -1 on other failures. */
BASALT_API int32_t kskt_NotASocket(int32_t socket);
/* Receives until the buffer is full; the count, or -1 when the peer closed
 * first or size <= 0. A failing receive ends with the count so far. */
BASALT_API int32_t kskt_Read(int32_t socket, void *buffer, int32_t size);
/* kskt_Read repeated while interrupted; size, or -1. */
BASALT_API int32_t kskt_BlockingRead(int32_t socket, void *buffer, int32_t size);
/* One receive; -1 when the peer closed or on failure. */
BASALT_API int32_t kskt_ReadAvailable(int32_t socket, void *buffer, int32_t size);
BASALT_API int32_t kskt_Write(int32_t socket, const void *data, int32_t length);
BASALT_API int32_t kskt_BlockingWrite(int32_t socket, const void *data, int32_t length);
/* This computer's name into buffer (at least 10 characters; *size is its
 * size in characters); "LocalHost" when the name does not fit. 0. */
BASALT_API int32_t kskt_GetHostname(Ktxt_TChar *buffer, int32_t *size);
/* The peer's host name (or dotted address), cut to length characters with
 * the terminator; 0, or -1. */
BASALT_API int32_t kskt_GetInetPeername(int32_t socket, Ktxt_TChar *buffer, int32_t length);
/* Closes a socket greater than 0. */
BASALT_API void kskt_Close(int32_t socket);
/* Nothing: sends never raise SIGPIPE. */
BASALT_API void kskt_IgnoreSIGPIPE(void);
/* -1: local stream sockets are not offered. */
BASALT_API int32_t kskt_OpenUnixStream(void);
/* GET path from host at port 80 (8-bit texts; none may hold CR or LF).
 * Returns the body in a new toolkit-heap buffer of *length bytes (the
 * Content-Length, at most 256 MiB) freed with kmsc_HeapFree; NULL with
 * *length -1 on any failure, including a body shorter than announced. */
BASALT_API void *kskt_RetrieveFileFromInternet(const char *host, const char *path, const char *agent,
                                               const char *accept, int32_t *length);

#ifdef __cplusplus
}
#endif

#endif
