#include "BootLoader.h"

// Until the boot loader is written the simulator only logs what it receives after the
// upgrade entry command.
struct TBootLoader::Impl {
    TBootLoaderOptions options;
};

TBootLoader::TBootLoader(const TBootLoaderOptions& options) : d(new Impl{options}) {}
TBootLoader::~TBootLoader() { delete d; }

QByteArray TBootLoader::Feed(const QByteArray& received) {
    if (d->options.Log)
        d->options.Log(QStringLiteral("boot loader: %1 bytes ignored").arg(received.size()));
    return {};
}

bool TBootLoader::Finished() const { return false; }
