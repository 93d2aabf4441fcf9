/*
 * Serves local files to the page over HTTP on an IPv4 loopback port. FileServer::start binds a
 * system-chosen port and creates a random token. Each request must carry the matching Host header
 * and token before its decoded path is opened. Ranges come from answer_range, and BodyStream feeds
 * the chosen span in chunks as libsoup writes them, owning the descriptor until the message
 * finishes. Every response, refusals included, carries CORS headers for the app origin.
 */
#include "file_server.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "core/assets.h"
#include "core/byte_range.h"
#include "core/file_url.h"

namespace zel::shell {
namespace {

// One 206 answer holds at most this much; media elements ask again for the rest.
constexpr std::uint64_t kMaxRangeChunk = 8u << 20;
// Bodies are read and queued this much at a time, so a big answer never sits in memory.
constexpr std::size_t kStreamChunk = 256u << 10;

// Feeds a response body from a file descriptor one chunk at a time: the next chunk is
// read when the previous one has been written to the socket.
class BodyStream {
 public:
  // Takes ownership of fd. Accumulation is turned off so written chunks are dropped from the body
  // instead of piling up. The first chunk is queued at once, and each wrote-chunk signal queues
  // the next.
  static void attach(SoupServerMessage* msg, int fd, std::uint64_t offset, std::uint64_t length) {
    auto* stream = new BodyStream(msg, fd, offset, length);
    soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_wrote_chunk), stream);
    g_signal_connect_swapped(msg, "finished", G_CALLBACK(on_finished), stream);
    stream->push_next();
  }

 private:
  BodyStream(SoupServerMessage* msg, int fd, std::uint64_t offset, std::uint64_t length)
      : msg_(msg), fd_(fd), offset_(offset), remaining_(length) {}
  // The descriptor is closed only here, when on_finished deletes the stream.
  ~BodyStream() { close(fd_); }

  static void on_wrote_chunk(SoupServerMessage*, gpointer self) {
    static_cast<BodyStream*>(self)->push_next();
  }
  static void on_finished(gpointer self) {
    auto* stream = static_cast<BodyStream*>(self);
    // Handlers are disconnected before deletion so no later signal reaches the freed stream.
    g_signal_handlers_disconnect_by_data(stream->msg_, stream);
    delete stream;
  }

  void push_next() {
    SoupMessageBody* body = soup_server_message_get_response_body(msg_);
    // completed_ keeps the body from being completed twice when wrote-chunk fires again after the
    // last chunk.
    if (remaining_ == 0) {
      if (!completed_) soup_message_body_complete(body);
      completed_ = true;
      return;
    }
    // For example, a 600 KiB span is read as 256, 256 and 88 KiB, and the next call completes the
    // body.
    std::size_t want =
        remaining_ < kStreamChunk ? static_cast<std::size_t>(remaining_) : kStreamChunk;
    auto* buffer = static_cast<char*>(g_malloc(want));
    // pread leaves the descriptor's file position untouched, so offset_ alone tracks progress.
    ssize_t got = pread(fd_, buffer, want, static_cast<off_t>(offset_));
    if (got <= 0) {
      // The file shrank or failed under us: end the body early; the client sees a short read.
      g_free(buffer);
      remaining_ = 0;
      if (!completed_) soup_message_body_complete(body);
      completed_ = true;
      return;
    }
    offset_ += static_cast<std::uint64_t>(got);
    remaining_ -= static_cast<std::uint64_t>(got);
    // The body takes over the g_malloc'd buffer and frees it itself.
    soup_message_body_append_take(body, reinterpret_cast<guchar*>(buffer), static_cast<gsize>(got));
  }

  SoupServerMessage* msg_;
  int fd_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  bool completed_ = false;
};

void set_empty(SoupServerMessage* msg, guint status) {
  soup_server_message_set_status(msg, status, nullptr);
  // A content length of 0 means the status goes out with no body.
  soup_message_headers_set_content_length(soup_server_message_get_response_headers(msg), 0);
}

std::string read_head(int fd) {
  std::string head(512, '\0');
  // Reads up to 512 bytes from the start, for content sniffing. A read error yields an empty head.
  ssize_t got = pread(fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return head;
}

// The request target as sent, still percent-encoded.
std::string raw_path(SoupServerMessage* msg) {
  GUri* uri = soup_server_message_get_uri(msg);
  const char* path = g_uri_get_path(uri);
  // file_url_path expects the encoded form. A path GUri kept encoded is used as it is; otherwise
  // it is escaped again, with '/' left as is.
  if (g_uri_get_flags(uri) & G_URI_FLAGS_ENCODED_PATH) return path ? path : "";
  g_autofree char* encoded = g_uri_escape_string(path ? path : "", "/", FALSE);
  return encoded;
}

}  // namespace

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t filled = 0;
  while (filled < bytes) {
    // getrandom may fill less than asked or be interrupted by a signal. The loop continues until
    // every byte is filled, and any other error throws.
    ssize_t got = getrandom(raw.data() + filled, bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no system randomness");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    // For example, 16 random bytes become 32 lowercase hex characters.
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

std::unique_ptr<FileServer> FileServer::start(std::string app_origin, std::string* error) {
  std::unique_ptr<FileServer> self(new FileServer());
  self->app_origin_ = std::move(app_origin);
  self->token_ = random_hex(16);
  // A null server-header means no Server header is sent.
  self->server_ = soup_server_new("server-header", nullptr, nullptr);
  g_autoptr(GError) err = nullptr;
  g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system pick a free port, which is read back below from the listening URIs.
  g_autoptr(GSocketAddress) address = g_inet_socket_address_new(loopback, 0);
  if (!soup_server_listen(self->server_, address, static_cast<SoupServerListenOptions>(0), &err)) {
    *error = std::string("local file server: ") + err->message;
    return nullptr;
  }
  GSList* uris = soup_server_get_uris(self->server_);
  int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port <= 0) {
    *error = "local file server: no port";
    return nullptr;
  }
  // Kept to compare with the Host header of each request.
  self->host_ = "127.0.0.1:" + std::to_string(port);
  self->origin_ = "http://" + self->host_;
  // A null path registers the handler for every path. Its user data is this object; the destructor
  // disconnects the server before it is freed.
  soup_server_add_handler(self->server_, nullptr, &FileServer::handle, self.get(), nullptr);
  return self;
}

FileServer::~FileServer() {
  if (server_) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
}

void FileServer::handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                        gpointer self) {
  static_cast<FileServer*>(self)->answer(msg);
}

void FileServer::answer(SoupServerMessage* msg) {
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  // Every answer, refusals included, must be readable by the page.
  soup_message_headers_replace(response, "Access-Control-Allow-Origin", app_origin_.c_str());
  soup_message_headers_replace(response, "Access-Control-Expose-Headers", "content-range");
  soup_message_headers_replace(response, "Vary", "Origin");

  const char* host = soup_message_headers_get_one(request, "Host");
  std::optional<std::string> path = file_url_path(raw_path(msg), token_);
  // The Host must match exactly, and the token must match and the path decode. Any failure gives
  // an empty 403.
  if (!host || host_ != host || !path) return set_empty(msg, SOUP_STATUS_FORBIDDEN);

  const std::string method = soup_server_message_get_method(msg);
  // Preflights are answered before the file is touched, so they never open it.
  if (method == "OPTIONS") {
    // Preflight of a fetch that sends a Range header.
    soup_message_headers_replace(response, "Access-Control-Allow-Methods", "GET, HEAD");
    soup_message_headers_replace(response, "Access-Control-Allow-Headers", "range");
    return set_empty(msg, SOUP_STATUS_NO_CONTENT);
  }
  if (method != "GET" && method != "HEAD") return set_empty(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);

  // O_CLOEXEC keeps the descriptor out of any child process.
  int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Permission errors give 403 and missing files give 404; any other open error gives 500.
    if (errno == EACCES || errno == EPERM) return set_empty(msg, SOUP_STATUS_FORBIDDEN);
    if (errno == ENOENT || errno == ENOTDIR) return set_empty(msg, SOUP_STATUS_NOT_FOUND);
    return set_empty(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // Folders and devices cannot be read as a file: the request fails.
    close(fd);
    return set_empty(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR);
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const char* range_header = soup_message_headers_get_one(request, "Range");
  // answer_range chooses the status, offset, length and Content-Range from the Range header and
  // the file size, with the span capped by kMaxRangeChunk.
  RangeAnswer range =
      answer_range(range_header ? std::optional<std::string_view>(range_header) : std::nullopt,
                   size, kMaxRangeChunk);

  soup_message_headers_replace(response, "Accept-Ranges", "bytes");
  soup_message_headers_replace(response, "Content-Type",
                               content_type(*path, read_head(fd)).c_str());
  if (!range.content_range.empty())
    soup_message_headers_replace(response, "Content-Range", range.content_range.c_str());
  // The Content-Range set above still goes out with the 416.
  if (range.status == 416) {
    close(fd);
    return set_empty(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE);
  }
  soup_server_message_set_status(msg, static_cast<guint>(range.status), nullptr);
  // An explicit length lets the streamed body go out without chunked encoding.
  soup_message_headers_set_encoding(response, SOUP_ENCODING_CONTENT_LENGTH);
  soup_message_headers_set_content_length(response, static_cast<goffset>(range.length));
  // HEAD gets the headers, with the full length, but no body. An empty span needs no stream.
  if (method == "HEAD" || range.length == 0) {
    close(fd);
    soup_message_body_complete(soup_server_message_get_response_body(msg));
    return;
  }
  // From here on, the stream owns fd and closes it.
  BodyStream::attach(msg, fd, range.offset, range.length);
}

}  // namespace zel::shell
