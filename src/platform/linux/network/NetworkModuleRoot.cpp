#include "platform/HttpTransport.h"
#include "platform/linux/network/QtHttpTransport.h"

// The module's root object. Qt's plugin loader reads the interface id and the
// Qt build from the file's metadata and refuses a mismatch before mapping it.
class NetworkModuleRoot : public QObject, public HttpTransportModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID BRINDLEWAVE_HTTP_TRANSPORT_IID)
    Q_INTERFACES(HttpTransportModule)
  public:
    HttpTransport* object() override {
        // Never destroyed: a reply may still end as the app quits.
        static QtHttpTransport* const transport = new QtHttpTransport();
        return transport;
    }
};

#include "NetworkModuleRoot.moc"
