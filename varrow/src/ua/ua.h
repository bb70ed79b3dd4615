#pragma once

// The user agent of one account: owns the configuration, the transport and the transaction table, turns
// transport data into messages and decides for every incoming request whether it is answered at once or
// handed on. It reports through its events (socket state, new messages and options).
//

#include "varrow/config/settings.h"
#include "varrow/core/clock.h"
#include "varrow/event_manager/event_manager.h"
#include "varrow/grammar_parser/ordered_map.h"
#include "varrow/message/incoming_message.h"
#include "varrow/transactions/transaction.h"
#include "varrow/transactions/transaction_bag.h"
#include "varrow/transports/socket_transport.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace varrow {

enum class UAStatus { init, ready, userClosed, notReady };
QString toString(UAStatus status);

class Applicant;
class Dialog;
class Registrator;
class RTCSession;
class Subscriber;
struct SessionOptions;
struct TerminateOptions;

class UA final : public EventManager, public TransactionOwner, public UserAgentContext {
 public:
  // Loads the configuration; throws its ConfigurationError (the status is then notReady).
  explicit UA(const Settings& settings);
  ~UA() override;
  UA(const UA&) = delete;
  UA& operator=(const UA&) = delete;

  void start();
  void stop();
  bool isConnected() const;
  bool set(const std::string& parameter, const std::string& value);

  // Registration (the registrator's); `done` learns whether the registrar gave a final answer.
  void registerNow();
  void unregister(bool force = false, std::function<void(bool)> done = {});
  bool isRegistered() const;
  Registrator& registrator() { return *_registrator; }
  // A GRUU the registrar granted; the contact text uses it from then on.
  void setContactGruu(bool pub, const std::string& gruu);

  // A subscription to the "dialog" events of `target`; nothing is sent before its `subscribe`.
  std::shared_ptr<Subscriber> subscribe(const std::string& target);
  // The subscriber enters the table under its id (the Call-ID of its dialog) with its first 2xx.
  void newSubscriber(const std::shared_ptr<Subscriber>& subscriber);
  void destroySubscriber(Subscriber& subscriber);
  std::shared_ptr<Subscriber> findSubscriber(const std::string& callId) const;

  // Places a call: a new session whose `connect` runs with the target and options. Throws what `connect`
  // throws at once (a target that is no SIP address: TypeError); the session is announced before it returns.
  std::shared_ptr<RTCSession> call(const std::string& target, const SessionOptions& options);
  // Terminates every session that is neither canceled nor terminated.
  void terminateSessions(const TerminateOptions& options);
  // A session enters the table (and EventNewRTCSession is emitted) when it is announced, and leaves it when
  // it closes.
  void newRTCSession(const std::shared_ptr<RTCSession>& session, Originator originator,
                     const std::shared_ptr<IncomingRequest>& request);
  void destroyRTCSession(RTCSession& session);
  // The session under Call-ID + From tag, else under Call-ID + To tag.
  std::shared_ptr<RTCSession> findSession(const std::string& callId, const std::optional<std::string>& fromTag,
                                          const std::optional<std::string>& toTag) const;
  int openSessions() const { return static_cast<int>(_sessions.size()); }

  // The target completed with the configured domain, or nothing when it is no SIP address.
  std::shared_ptr<URI> normalizeTarget(const std::string& target) const;

  UAStatus status() const { return _status; }
  const Settings& configuration() const { return _configuration; }
  const Contact& contact() const { return _contact; }
  // The contact a call puts in its requests: anonymous or not, with outbound ("ob") when no GRUU stands in.
  void setContactFlags(bool anonymous, bool outbound);
  SocketTransport& transport() { return *_transport; }
  TransactionBag& transactions() { return _transactions; }

  void receiveRequest(const std::shared_ptr<IncomingRequest>& request);
  // An initial INVITE that names a dialog to replace goes to that dialog's session (481 when there is none,
  // 603 when it has ended).
  void receiveReplacingInvite(const std::shared_ptr<IncomingRequest>& request);

  // The dialog map, keyed by the text of the dialog id. It points at dialogs that their owners hold.
  void newDialog(Dialog& dialog);
  // Removes the entry only when it is this dialog's.
  void destroyDialog(Dialog& dialog);
  // The dialog under call id + A + B, else under call id + B + A (a request's From and To tags, either way).
  Dialog* findDialog(const std::string& callId, const std::string& tagA, const std::string& tagB) const;
  int openDialogs() const { return static_cast<int>(_dialogs.size()); }

  // Transport callbacks.
  void onTransportConnecting(VarrowSocketInterface* socket, int attempts);
  void onTransportConnect(SocketTransport* transport);
  void onTransportDisconnect(VarrowSocketInterface* socket, const ErrorCause& cause);
  void onTransportData(SocketTransport* transport, const QString& data);
  // Whether a Request-URI names this agent: the account's or the contact's user part, or one of its GRUUs.
  bool isAddressedToUs(const URI& ruri) const;

  // TransactionOwner
  void newTransaction(const std::shared_ptr<TransactionBase>& transaction) override;
  void destroyTransaction(TransactionBase& transaction) override;
  std::string viaHost() const override { return _configuration.via_host; }
  std::string viaTransport() const override { return _transport->socket()->via_transport().toStdString(); }
  UserAgentContext* requestContext() override { return this; }

  // The open MESSAGE and OPTIONS handlers.
  void newMessage(const std::shared_ptr<Message>& message, Originator originator,
                  const std::shared_ptr<IncomingRequest>& request);
  void newOptions(const std::shared_ptr<Options>& options, const std::shared_ptr<IncomingRequest>& request);
  void destroyMessage(Applicant* applicant);
  int openApplicants() const { return static_cast<int>(_applicants.size()); }

  // UserAgentContext
  std::shared_ptr<URI> configuredUri() const override { return _configuration.uri; }
  std::optional<std::string> configuredDisplayName() const override { return _configuration.display_name; }
  std::string callIdPrefix() const override { return _configuration.call_id_prefix.value_or(std::string()); }
  std::string userAgentName() const override { return _configuration.user_agent; }
  bool contactHasGruu() const override { return _contact.pubGruu || _contact.tempGruu; }
  bool hasServerTransaction(bool invite, std::string_view branch) const override;
  std::vector<std::shared_ptr<IncomingRequest>> serverTransactionRequests(bool invite) const override;

 private:
  Settings _configuration;
  std::optional<DynamicSettings> _dynamicSettings = DynamicSettings{};
  std::unordered_map<std::string, Dialog*> _dialogs;
  std::set<std::shared_ptr<Applicant>> _applicants;
  std::unique_ptr<SocketTransport> _transport;
  Contact _contact;
  UAStatus _status = UAStatus::init;
  TransactionBag _transactions;
  TimerId _closeTimer = 0;
  bool _closingApplicants = false;
  std::unique_ptr<Registrator> _registrator;
  OrderedMap<std::shared_ptr<RTCSession>> _sessions;
  // Last, so the subscribers (and with them their dialogs) go before the rest of the agent.
  OrderedMap<std::shared_ptr<Subscriber>> _subscribers;
};

}  // namespace varrow
