/*
 * Sends REST requests and turns each reply into decoded JSON, raw bytes or a DataException. The
 * verbs go through call(), which has run() resolve the address, choose the token, send the request
 * and wait under the timers of an Exchange. run() records a failure in its Outcome; call() then
 * decodes the body, lets onFailure() log it and act on the account, and raises the error.
 * getBytes() takes the same route but hands a successful body back undecoded. Requests share a
 * count of those in flight and a closed flag that stops new ones at exit.
 */
#include "data_sources/api_datasource.h"

#include "core/clock.h"
#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_hooks.h"
#include "data_sources/api_outcomes.h"
#include "data_sources/json_in_steps.h"
#include "data_sources/tls_trust.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrlQuery>

namespace tolvane {

// What became of one request, as the error hook and the verbs need it.
struct ApiDatasource::Outcome {
  QByteArray verb;
  QString path;  // as the caller gave it
  QUrl url;
  QByteArray authorization;  // the header value sent, empty when none
  // Empty on success. A status outside 200 to 299 sets it as well, so callers need to test only
  // this field.
  std::optional<ApiFailureKind> failure;
  // Absent when no HTTP response arrived, for example after a refused connection.
  std::optional<int> status;
  QByteArray body;
  QByteArray contentType;
  std::map<QString, QStringList> headers;
};

// Watches one reply through its three phases and aborts it when a phase stays silent too long. A new
// connection is in its connect phase until TLS is up; then the body (if any) is sent, and each bit of upload
// progress restarts the send timer; once the body is out, each bit of the reply restarts the receive timer.
// A request on a reused connection has no connect phase: without a body it waits for its reply from the start.
struct ApiDatasource::Exchange {
  // Done is final: the handlers check the phase before arming, so a late signal cannot restart the
  // timer of a finished exchange.
  enum class Phase { Connecting, Sending, Receiving, Done };

  Exchange(QNetworkReply* r, bool withBody, qint64 connect, qint64 send, qint64 receive, ApiProgress onProgress)
      : reply(r), hasBody(withBody), connectMs(connect), sendMs(send), receiveMs(receive),
        progress(std::move(onProgress)) {
    arm(Phase::Connecting, connectMs);
    // Stays false on a reused connection, which is how expire() tells that there was no connect
    // phase.
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [this] { newConnection = true; });
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [this] {
      if (phase == Phase::Connecting) arm(hasBody ? Phase::Sending : Phase::Receiving);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [this](qint64 sent, qint64 total) {
      // Qt gives a total of -1 when the size is unknown, and it can be 0 when there is nothing to
      // send. Such signals neither move the phase nor reach the caller.
      if (total <= 0 || phase == Phase::Done) return;
      // For a body of 1000 bytes, 400 sent restarts the send timer and 1000 sent starts the
      // receive timer. A late partial report does not move the phase back once the reply has
      // begun.
      if (sent >= total)
        arm(Phase::Receiving);
      else if (phase != Phase::Receiving)
        arm(Phase::Sending);
      if (progress) progress(sent, total);
    });
    auto received = [this] {
      if (phase != Phase::Done) arm(Phase::Receiving);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, received);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, received);
    // Only logs the errors. ignoreSslErrors() is not called, so Qt still fails the handshake.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [](const QList<QSslError>& errors) {
      QStringList texts;
      for (const QSslError& e : errors) texts << e.errorString();
      logDebug(QStringLiteral("[API] TLS verification failed: ") + texts.join(QStringLiteral("; ")));
    });
  }

  ~Exchange() {
    timer.stop();
    if (reply) {
      // The handlers capture this exchange, while the reply lives on until the event loop deletes
      // it. Without the disconnect, a signal in between would reach a destroyed object.
      reply->disconnect();
      reply->deleteLater();
    }
  }

  // For Sending and Receiving only; the connect phase has its own limit and must use the other
  // overload.
  void arm(Phase next) { arm(next, next == Phase::Sending ? sendMs : receiveMs); }

  void arm(Phase next, qint64 ms) {
    phase = next;
    timer.start(ms, [this] { expire(); });
  }

  void expire() {
    if (phase == Phase::Connecting && !newConnection && !hasBody) {
      // A reused connection: the time so far was spent waiting for the reply.
      if (receiveMs > connectMs) {
        // With connectMs at 10000 and receiveMs at 30000, 10 seconds have already passed, so the
        // reply gets the remaining 20 and the whole wait is still 30. The phase is now Receiving,
        // so the next expiry does not come back here.
        arm(Phase::Receiving, receiveMs - connectMs);
        return;
      }
      // The receive limit is already used up, so the failure counts as a receive timeout and not
      // as a connection one.
      phase = Phase::Receiving;
    }
    timedOut = phase == Phase::Connecting ? ApiFailureKind::ConnectionTimeout
               : phase == Phase::Sending  ? ApiFailureKind::SendTimeout
                                          : ApiFailureKind::ReceiveTimeout;
    phase = Phase::Done;
    // Must come last: abort() resumes run() at once, which reads timedOut and may destroy this
    // exchange before the call returns.
    reply->abort();
  }

  // Called as soon as the wait is over, so that the timer cannot abort a reply whose body is being
  // read.
  void finish() {
    phase = Phase::Done;
    timer.stop();
  }

  QNetworkReply* reply;
  bool hasBody;
  qint64 connectMs, sendMs, receiveMs;
  ApiProgress progress;
  Phase phase = Phase::Connecting;
  bool newConnection = false;
  ClockTimer timer;
  // Takes precedence in run(), because the abort itself leaves only a cancellation error on the
  // reply.
  std::optional<ApiFailureKind> timedOut;
};

namespace {

const QRegularExpression& absoluteAddress() {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
  return re;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  const int defaultPort = a.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443;
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort) == b.port(defaultPort);
}

// The part of `url`'s path below the REST endpoint `api` (same origin, path under the endpoint's path);
// absent for an address elsewhere.
std::optional<QString> belowEndpoint(const QUrl& url, const QUrl& api) {
  if (api.isEmpty() || !sameOrigin(url, api)) return std::nullopt;
  const QString path = url.path();
  const QString base = api.path();
  if (path == base) return QString();
  if (!path.startsWith(base + QLatin1Char('/'))) return std::nullopt;
  return path.mid(base.size());
}

// A line break inside a value would end its header and start another one.
bool hasLineBreak(const QByteArray& value) { return value.contains('\r') || value.contains('\n'); }

QString queryText(const Json& value) {
  // Strings are taken as they are, since dump() would put quotes around them. Numbers and booleans
  // use their JSON spelling, and null gives an empty value.
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_null()) return {};
  return QString::fromStdString(value.dump());
}

// Consulted only when no phase timer expired and no status outside 200 to 299 arrived. Cancelled
// covers a request aborted by closeForExit() or by the end of the object it was bound to.
ApiFailureKind kindOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::OperationCanceledError: return ApiFailureKind::Cancelled;
    case QNetworkReply::SslHandshakeFailedError: return ApiFailureKind::BadCertificate;
    case QNetworkReply::TimeoutError: return ApiFailureKind::ConnectionTimeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownNetworkError: return ApiFailureKind::ConnectionError;
    default: return ApiFailureKind::Unknown;
  }
}

// Decoded body: JSON for a JSON reply (or bytes asked for raw that happen to be JSON), else the text. A long
// reply is read a step per turn of the event loop: a list of megabytes must not stop the window meanwhile.
QCoro::Task<Json> decodeBody(QByteArray body, QByteArray contentType, bool anyJson) {
  if (body.isEmpty()) co_return Json(nullptr);
  const QByteArray type = contentType.toLower();
  if (anyJson || type.contains("json")) {
    Json parsed = co_await parseJsonInSteps(body);
    if (!parsed.is_discarded()) co_return parsed;
    // Bytes that are not JSON give null here, so a binary file is not taken for an error text. A
    // reply that merely claims to be JSON goes on and is returned as text.
    if (anyJson) co_return Json(nullptr);
  }
  // The way through QString replaces invalid bytes, so the string put into the Json is valid
  // UTF-8, which dump() needs later.
  const QString text = QString::fromUtf8(body);
  co_return Json(text.toStdString());
}

void setPartHeaders(QHttpPart& part, const ApiMultipartForm::Part& p) {
  auto quoted = [](QString s) {
    // Backslashes go first; in the other order, the backslash put before a quote would itself be
    // doubled.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
  };
  QString disposition = QStringLiteral("form-data; name=") + quoted(p.name);
  // A part read from a path gets a filename even when that name is empty; a plain field has
  // neither and gets none.
  if (!p.fileName.isEmpty() || !p.path.isEmpty()) disposition += QStringLiteral("; filename=") + quoted(p.fileName);
  part.setRawHeader("Content-Disposition", disposition.toUtf8());
  if (!p.contentType.isEmpty()) part.setRawHeader("Content-Type", p.contentType.toUtf8());
}

// The quoting above leaves line breaks as they are, so run() asks this before it writes the
// headers and gives up the whole request when a part fails.
bool partHeadersClean(const ApiMultipartForm::Part& p) {
  return !hasLineBreak(p.name.toUtf8()) && !hasLineBreak(p.fileName.toUtf8()) && !hasLineBreak(p.contentType.toUtf8());
}

}  // namespace

namespace {

// Returned by reference so that the setter can assign it. The object is not owned here: whoever
// sets it must reset it before the object goes.
ApiNavigation*& mainNavigation() {
  static ApiNavigation* navigation = nullptr;
  return navigation;
}

ApiOutcomeListener*& outcomeListener() {
  static ApiOutcomeListener* listener = nullptr;
  return listener;
}

// Tells the listener, if there is one.
void report(ApiOutcome outcome) {
  if (ApiOutcomeListener* listener = outcomeListener()) listener->apiOutcome(outcome);
}

}  // namespace

void setMainApiNavigation(ApiNavigation* navigation) { mainNavigation() = navigation; }

void setApiOutcomeListener(ApiOutcomeListener* listener) { outcomeListener() = listener; }

ApiOutcomeListener* apiOutcomeListener() { return outcomeListener(); }

ApiNavigation* apiNavigation() {
  // A registered navigation wins over the main one.
  if (auto* registered = Registry::instance().find<ApiNavigation>()) return registered;
  return mainNavigation();
}

void ApiMultipartForm::addField(const QString& name, const QString& value) {
  // The order is name, file name, content type, path, bytes. An empty path tells run() to send the
  // bytes held in the part.
  parts_.push_back({name, {}, {}, {}, value.toUtf8()});
}

void ApiMultipartForm::addFile(const QString& name, const QString& path, const QString& fileName,
                               const QString& contentType) {
  // Only the path is stored. The file is opened when the request is sent, so it must still exist
  // and be readable then.
  parts_.push_back({name, fileName, contentType, path, {}});
}

void ApiMultipartForm::addFileBytes(const QString& name, const QByteArray& bytes, const QString& fileName,
                                    const QString& contentType) {
  parts_.push_back({name, fileName, contentType, {}, bytes});
}

ApiDatasource& ApiDatasource::instance() {
  return Registry::instance().service<ApiDatasource>();
}

ApiDatasource::ApiDatasource(const AppConfig& config, ApiTimeouts timeouts)
    : config_(config),
      timeouts_(timeouts),
      baseUrl_(config.backendOrigin + QStringLiteral("/api")),
      network_(std::make_unique<QNetworkAccessManager>()) {
  while (baseUrl_.endsWith(QStringLiteral("//api"))) baseUrl_.remove(baseUrl_.size() - 5, 1);
  backendApi_ = QUrl(baseUrl_);
  QString meetings = config.meetingsOrigin;
  while (meetings.endsWith(QLatin1Char('/'))) meetings.chop(1);
  // Without a meetings origin the endpoint stays empty, and belowEndpoint() matches nothing
  // against it.
  if (!meetings.isEmpty()) meetingsApi_ = QUrl(meetings + QStringLiteral("/api"));
}

ApiDatasource::~ApiDatasource() = default;

const QSslConfiguration& ApiDatasource::tls() {
  // Built for the first request and reused by later ones.
  if (!tls_) tls_ = tlsConfiguration(config_);
  return *tls_;
}

QUrl ApiDatasource::resolve(const QString& path, const Json& query) const {
  QUrl url(absoluteAddress().match(path).hasMatch() ? path : baseUrl_ + path);
  if (query.is_object() && !query.empty()) {
    QStringList pairs;
    // Key and value are encoded separately, so "&" or "=" inside them cannot split a pair. An
    // array repeats its key: {"ids":[1,2],"q":"a b"} gives "ids=1&ids=2&q=a%20b", and an empty
    // array adds nothing.
    auto add = [&](const std::string& key, const Json& value) {
      pairs << QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(key))) + QLatin1Char('=') +
                   QString::fromLatin1(QUrl::toPercentEncoding(queryText(value)));
    };
    for (auto it = query.begin(); it != query.end(); ++it) {
      if (it->is_array())
        for (const Json& element : *it) add(it.key(), element);
      else
        add(it.key(), *it);
    }
    // A query already in the address is read still encoded and kept in front, so its escapes
    // survive the join.
    const QString existing = url.query(QUrl::FullyEncoded);
    url.setQuery((existing.isEmpty() ? QString() : existing + QLatin1Char('&')) + pairs.join(QLatin1Char('&')),
                 QUrl::StrictMode);
  }
  return url;
}

// The token goes only to the backend and the meetings hosts, and only over TLS.
bool ApiDatasource::carriesToken(const QUrl& url) const {
  // QUrl keeps the scheme in lower case, so an exact comparison is enough.
  if (url.scheme() != QLatin1String("https")) return false;
  const QString host = url.host();
  return host.compare(QUrl(config_.backendOrigin).host(), Qt::CaseInsensitive) == 0 ||
         host.compare(QUrl(config_.meetingsOrigin).host(), Qt::CaseInsensitive) == 0 ||
         ApiConstants::isMeetHost(host);
}

// The backend and the meetings site may share one origin, even one "/api": only the meetings paths there
// belong to the meetings site.
bool ApiDatasource::isMeetingsRequest(const QUrl& url) const {
  const auto meetings = belowEndpoint(url, meetingsApi_);
  // When both endpoints are the same address, "/meet/x/info" belongs to the meetings site and
  // "/organization/12/sms" to the backend. A path below the backend alone is never a meetings one.
  if (belowEndpoint(url, backendApi_)) return meetings && ApiConstants::isMeetingsApiPath(*meetings);
  if (meetings) return true;
  // Covers the meetings hosts that are not the configured origin, unless the backend itself is at
  // that origin.
  return ApiConstants::isMeetHost(url.host()) && !sameOrigin(url, backendApi_);
}

std::optional<QString> ApiDatasource::organizationOf(const QUrl& url) const {
  for (const QUrl* api : {&backendApi_, &meetingsApi_}) {
    if (const auto rest = belowEndpoint(url, *api))
      if (auto org = ApiConstants::organizationOfApiPath(*rest)) return org;
  }
  return std::nullopt;
}

// The token is read when the request is made; empty when the request goes without one. An organisation's
// data goes out only with the token of an account of that organisation that is signed in (the active one
// first); while the screens and the sessions disagree about who is active, a path built for one account never
// carries another's token, and goes out with none instead.
QCoro::Task<QString> ApiDatasource::authorizationFor(const QUrl& url, const ApiRequestOptions& options) {
  // Tested before the override, so that a token given by the caller also stays off other hosts.
  if (options.skipAuth || !carriesToken(url)) co_return QString();
  if (!options.authTokenOverride.isEmpty()) co_return QString(QStringLiteral("Bearer ") + options.authTokenOverride);
  auto* accounts = Registry::instance().find<ApiAccountAccess>();
  if (const auto org = organizationOf(url)) {
    bool numeric = false;
    const qint64 id = org->toLongLong(&numeric);
    // A segment such as "null" is not a number and leaves the token empty. The branch ends here
    // either way, without trying the active account's token.
    const QString token = numeric && accounts ? accounts->tokenForOrganization(id) : QString();
    if (token.isEmpty()) {
      logDebug(QStringLiteral("[API] ") + url.path() + QStringLiteral(" goes without a token: no signed-in account of its organisation"));
      co_return QString();
    }
    co_return QString(QStringLiteral("Bearer ") + token);
  }
  QString token;
  if (accounts) {
    token = accounts->activeAccountToken();
    // The older token is asked for only when the active account has none. A failure to read it
    // counts as no token and does not stop the request.
    if (token.isEmpty()) {
      try {
        token = co_await accounts->legacyApiToken();
      } catch (const std::exception&) {
        token.clear();
      }
    }
  }
  if (token.isEmpty()) co_return QString();
  co_return QString(QStringLiteral("Bearer ") + token);
}

QCoro::Task<ApiDatasource::Outcome> ApiDatasource::run(QByteArray verb, QString path, ApiBody body,
                                                       ApiRequestOptions options, Json query, ApiProgress progress,
                                                       bool rawBytes) {
  // Counted from here to the end of this frame, whichever way it ends.
  const std::shared_ptr<int> inFlight = inFlight_;
  ++*inFlight;
  // The guard holds its own share of the counter, so the decrement stays valid even if the
  // datasource has gone by then.
  const auto uncount = qScopeGuard([inFlight] { --*inFlight; });
  Outcome out;
  out.verb = verb;
  out.path = path;
  // Noted before the first wait: once the bound object dies, the pointer reads as null, just as if
  // none had been given, and the check below could not tell the two apart.
  const bool bound = !options.boundTo.isNull();
  out.url = resolve(path, query);
  if (!out.url.isValid()) {
    out.failure = ApiFailureKind::Unknown;
    co_return out;
  }
  QNetworkRequest request(out.url);
  request.setSslConfiguration(tls());
  // Redirects are followed only within the same scheme, host and port, so the Authorization header
  // is not carried to another origin.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  out.authorization = (co_await authorizationFor(out.url, options)).toUtf8();
  if (hasLineBreak(out.authorization)) {
    logWarning(QStringLiteral("[API] A token with a line break was not sent"), {.error = QStringLiteral("bad header value")});
    out.authorization.clear();
    out.failure = ApiFailureKind::Unknown;
    co_return out;
  }
  if (!out.authorization.isEmpty()) request.setRawHeader("Authorization", out.authorization);
  // A header with a line break is left out and the request goes on; only a bad token or form part
  // ends it.
  for (const auto& [name, value] : options.headers)
    if (!hasLineBreak(value)) request.setRawHeader(name, value);
  // Fetching the token may have taken several turns of the loop, so the object is tested again.
  // There is no further wait before the send, so the connection to its destruction below is made
  // while it still lives.
  if (bound && !options.boundTo) {
    out.failure = ApiFailureKind::Cancelled;
    co_return out;
  }

  // Also tested after that wait, so a request still fetching its token when closeForExit() ran is
  // not sent.
  if (closed_) {
    out.failure = ApiFailureKind::Cancelled;
    co_return out;
  }
  QNetworkReply* reply = nullptr;
  // A Json that is null still counts as a body and goes out as the text "null"; having no body is
  // a separate state of the variant.
  if (auto* json = std::get_if<Json>(&body)) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    reply = network_->sendCustomRequest(request, verb, QByteArray::fromStdString(json->dump()));
  } else if (auto* form = std::get_if<ApiMultipartForm>(&body)) {
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto& p : form->parts()) {
      if (!partHeadersClean(p)) {
        logWarning(QStringLiteral("[API] A form part with a line break in its name was not sent"),
                   {.error = QStringLiteral("bad header value")});
        out.failure = ApiFailureKind::Unknown;
        co_return out;
      }
      QHttpPart part;
      setPartHeaders(part, p);
      if (!p.path.isEmpty()) {
        // A child of the multipart, so it stays open while Qt reads from it and is deleted with
        // it, also when a later part makes the request give up.
        auto* file = new QFile(p.path, multipart.get());
        if (!file->open(QIODevice::ReadOnly)) {
          logWarning(QStringLiteral("[API] Cannot read the file to upload: ") + file->errorString(),
                     {.error = file->errorString()});
          out.failure = ApiFailureKind::Unknown;
          co_return out;
        }
        part.setBodyDevice(file);
      } else {
        part.setBody(p.bytes);
      }
      multipart->append(part);
    }
    reply = network_->sendCustomRequest(request, verb, multipart.get());
    // Qt reads the parts while it sends, so they must live as long as the reply. Until the reply
    // exists, the unique_ptr frees them on an early return.
    multipart.release()->setParent(reply);
  } else {
    reply = network_->sendCustomRequest(request, verb, QByteArray());
  }

  // The abort shows up below as a cancellation, which onFailure() does not log. The reply is the
  // context, so the connection ends with it.
  if (bound) QObject::connect(options.boundTo.data(), &QObject::destroyed, reply, [reply] { reply->abort(); });
  const qint64 send = options.sendTimeoutMs.value_or(timeouts_.sendMs);
  const qint64 receive = options.receiveTimeoutMs.value_or(rawBytes ? timeouts_.bytesReceiveMs : timeouts_.receiveMs);
  const bool hasBody = !std::holds_alternative<std::monostate>(body);
  // From here the exchange owns the reply and schedules its deletion when this frame ends, so what
  // the caller needs must be copied into the outcome first.
  Exchange exchange(reply, hasBody, timeouts_.connectMs, send, receive, std::move(progress));
  co_await reply;
  exchange.finish();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid()) out.status = status.toInt();
  // An aborted reply is already closed and has nothing to read.
  if (reply->isOpen()) out.body = reply->readAll();
  out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
  // Names are put in lower case so that lookups need one spelling; repeated headers gather in one
  // list.
  for (const auto& [name, value] : reply->rawHeaderPairs())
    out.headers[QString::fromLatin1(name).toLower()] << QString::fromLatin1(value);
  // The order matters, as a timeout also leaves a cancellation error and a 404 also sets a reply
  // error. A 404 becomes BadResponse and keeps its body for the message; a refused connection
  // becomes ConnectionError. A transfer that breaks after a status of 200 fails by its network
  // error.
  if (exchange.timedOut) {
    out.failure = exchange.timedOut;
  } else if (out.status && (*out.status < 200 || *out.status > 299)) {
    out.failure = ApiFailureKind::BadResponse;
  } else if (reply->error() != QNetworkReply::NoError) {
    out.failure = kindOf(reply->error());
    if (!out.status) out.body.clear();
  }
  co_return out;
}

void ApiDatasource::closeForExit() {
  closed_ = true;
  // Each abort resumes its request at once, whose caller may go on to others: those are refused above, and
  // a reply deleted meanwhile is skipped.
  QList<QPointer<QNetworkReply>> running;
  // Replies are children of the manager until they are deleted, so finished ones can be in the
  // list too; the loop skips those.
  for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) running << reply;
  for (const QPointer<QNetworkReply>& reply : running)
    if (reply && reply->isRunning()) reply->abort();
}

// Needs outcome.failure to be set, since the log line reads it when there is no status. A
// suspension that is held ends the work, so the same reply does not also sign the account out.
QCoro::Task<> ApiDatasource::onFailure(const Outcome& outcome, const ApiRequestOptions& options, const Json* body) {
  if (outcome.failure != ApiFailureKind::Cancelled) {
    const QString line = QStringLiteral("[API] ") + QString::fromLatin1(outcome.verb) + QLatin1Char(' ') + outcome.path +
                         QStringLiteral(" rejected: ") +
                         (outcome.status ? QString::number(*outcome.status) : apiFailureKindName(*outcome.failure));
    // A status the caller said it expects is logged for debugging only, not as an error.
    if (outcome.status && options.expectedStatuses.contains(*outcome.status))
      logDebug(line);
    else
      logError(line, {.showStack = false});
  }
  // A request made without a token on purpose says nothing about an account.
  if (options.skipAuth) co_return;

  Registry& registry = Registry::instance();
  auto* accounts = registry.find<ApiAccountAccess>();

  // A billing suspension of the active account, by its own token, is held (the app stops on its page).
  const std::optional<qint64> active = accounts ? accounts->activeAccountId() : std::nullopt;
  // An override equal to the active account's token counts as its own. A refusal met with another
  // account's token must not suspend the active one.
  const bool ownToken = options.authTokenOverride.isEmpty() ||
                        (accounts && options.authTokenOverride == accounts->activeAccountToken());
  if (active && ownToken) {
    auto* billing = registry.find<ApiBillingSuspensionSink>();
    if (billing && billing->holdSuspension(outcome.status ? body : nullptr, *active)) {
      report(ApiOutcome::BillingSuspended);
      co_return;
    }
  }

  // A refused token signs out its owner (the meetings endpoint refuses for reasons of its own).
  if (outcome.status != 401 || isMeetingsRequest(outcome.url)) co_return;
  std::optional<qint64> owner;
  const QByteArray prefix = QByteArrayLiteral("Bearer ");
  // The owner is found from the token that was sent ("Bearer abc" gives "abc") and not from who is
  // active now, because the active account may have changed during the wait.
  const QString token = outcome.authorization.startsWith(prefix)
                            ? QString::fromUtf8(outcome.authorization.mid(prefix.size())).trimmed()
                            : QString();
  // A request that carried no token refused nobody's: whoever is active stays signed in.
  if (!token.isEmpty()) owner = accounts ? accounts->accountIdForToken(token) : std::nullopt;
  auto* signOut = registry.find<ApiSignOut>();
  if (owner && signOut) co_await signOut->logoutAccountLocally(*owner);
  // Reported for a 401 even when the token's owner was not found and nobody was signed out.
  report(ApiOutcome::TokenRefused);
}

namespace {

[[noreturn]] void raise(ApiFailureKind kind, const std::optional<int>& status, const Json* body) {
  // Without an HTTP status the exception carries -1.
  throw DataException(formatApiError(kind, status, body), status.value_or(-1));
}

}  // namespace

QCoro::Task<ApiResponse> ApiDatasource::call(QByteArray verb, QString path, ApiBody body, ApiProgress progress,
                                              ApiRequestOptions options, Json query) {
  std::optional<Outcome> out;
  Json decoded;
  // A long reply is read over several turns of the loop: it is in flight until it has been.
  const std::shared_ptr<int> inFlight = inFlight_;
  // run() counts as well, so one call adds two while it is sending. The counter tells idle from
  // busy, not the number of requests.
  ++*inFlight;
  const auto uncount = qScopeGuard([inFlight] { --*inFlight; });
  try {
    // The options are copied, not moved, because onFailure() needs them after the request.
    out = co_await run(std::move(verb), std::move(path), std::move(body), options, std::move(query),
                       std::move(progress), false);
    decoded = co_await decodeBody(out->body, out->contentType, false);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[API] Request failed"), {.error = QString::fromUtf8(e.what()), .showStack = false});
    throw DataException(translate(QStringLiteral("Something went wrong")), -1);
  }
  // Handled outside the try block, so that the specific error raised here is not caught and
  // replaced by the general message. The account work is awaited first, so a sign-out is done
  // before the caller sees the exception.
  if (out->failure) {
    const Json* usable = decoded.is_null() ? nullptr : &decoded;
    co_await onFailure(*out, options, usable);
    raise(*out->failure, out->status, usable);
  }
  co_return ApiResponse{out->status, std::move(decoded)};
}

QCoro::Task<ApiResponse> ApiDatasource::get(QString path, ApiRequestOptions options, Json queryParameters) {
  // Not a coroutine itself: it hands back the task of call(), as the other verbs do.
  return call("GET", std::move(path), {}, {}, std::move(options), std::move(queryParameters));
}

QCoro::Task<ApiResponse> ApiDatasource::post(QString path, ApiBody data, ApiProgress onSendProgress,
                                             ApiRequestOptions options, Json queryParameters) {
  return call("POST", std::move(path), std::move(data), std::move(onSendProgress), std::move(options),
              std::move(queryParameters));
}

QCoro::Task<ApiResponse> ApiDatasource::patch(QString path, Json body) {
  // Takes no options, so the usual token choice and the default time limits apply; put and
  // deleteRequest do the same.
  return call("PATCH", std::move(path), std::move(body), {}, {}, {});
}

QCoro::Task<ApiResponse> ApiDatasource::put(QString path, Json body) {
  return call("PUT", std::move(path), std::move(body), {}, {}, {});
}

QCoro::Task<ApiResponse> ApiDatasource::deleteRequest(QString path) {
  return call("DELETE", std::move(path), {}, {}, {}, {});
}

QCoro::Task<ApiBytesResponse> ApiDatasource::getBytes(QString path) {
  const ApiRequestOptions options;
  std::optional<Outcome> out;
  const std::shared_ptr<int> inFlight = inFlight_;
  ++*inFlight;
  const auto uncount = qScopeGuard([inFlight] { --*inFlight; });
  try {
    // The last argument selects the receive limit for raw bytes in place of the ordinary one.
    out = co_await run("GET", std::move(path), {}, options, {}, {}, true);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[API] Request failed"), {.error = QString::fromUtf8(e.what()), .showStack = false});
    throw DataException(translate(QStringLiteral("Something went wrong")), -1);
  }
  if (out->failure) {
    // Raw bytes count as a body only when they are UTF-8 JSON.
    const Json decoded = co_await decodeBody(out->body, out->contentType, true);
    const Json* usable = decoded.is_null() ? nullptr : &decoded;
    co_await onFailure(*out, options, usable);
    raise(*out->failure, out->status, usable);
  }
  // The body is moved out only on success; the failure branch above still needed it for the error
  // message.
  co_return ApiBytesResponse{std::move(out->body), out->status, std::move(out->headers)};
}

}  // namespace tolvane
