#include "src/ui/samples/home_screen_thumbnail.h"

#include <sys/stat.h>

#include <rapidjson/document.h>

#include <QBuffer>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPalette>
#include <QStyleOption>
#include <QTimer>
#include <QUrl>
#include <utility>
#include <QVBoxLayout>

#include "sdkutils/base/text_convert.h"
#include "sdkutils/log/log.h"
#include "src/scene_changes/config_json.h"
#include "src/ui/samples/sample_scene_manager.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/resource_icon.h"

static void registerHomeResources() {
    Q_INIT_RESOURCE(home_resources);
    Q_INIT_RESOURCE(window_resources);
}

namespace kestrix {

void initHomeResources() {
    static bool done = false;
    if (done) return;
    done = true;
    registerHomeResources();
}

namespace {

QString greyStyle() {
    return QStringLiteral("color: ") + appPalette().color(QPalette::Disabled, QPalette::WindowText).name();
}

QPixmap placeholder(int size) { return QIcon(QStringLiteral(":/res/icons/kestrix_icon.svg")).pixmap(size); }

// A tile's picture is 162 by 81 pixels; a text of a few kilobytes can name a picture of
// gigabytes, which is not decoded.
constexpr qint64 kMaxThumbnailPixels = 4096 * 4096;

// The picture a Base64 PNG text holds; null when it holds none.
QImage decodeThumbnail(const QByteArray& base64) {
    QImage image;
    if (base64.isEmpty()) return image;
    QByteArray data = QByteArray::fromBase64(base64);
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "PNG");
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxThumbnailPixels) {
        logWarning("A thumbnail of %d x %d pixels is too large to be shown.", size.width(), size.height());
        return image;
    }
    reader.read(&image);
    return image;
}

// The "thumbnail" string member of an object value; empty for anything else.
QByteArray thumbnailOf(const rapidjson::Value& value) {
    if (!value.IsObject()) return QByteArray();
    const auto member = value.FindMember("thumbnail");
    if (member == value.MemberEnd() || !member->value.IsString()) return QByteArray();
    return QByteArray(member->value.GetString(), static_cast<int>(member->value.GetStringLength()));
}

}  // namespace

std::function<QAction*(QMenu&, const QPoint&)> TamiroHomeScreenThumbnail::execMenu =
    [](QMenu& menu, const QPoint& position) { return menu.exec(position); };

TamiroHomeScreenThumbnail::TamiroHomeScreenThumbnail(QWidget* parent) : QWidget(parent) {
    initHomeResources();
}

void TamiroHomeScreenThumbnail::buildLayout(const QString& firstLine, const QString& secondLine) {
    m_imageContainer = new QWidget(this);
    m_image = new QLabel(m_imageContainer);
    m_name = new QLabel(this);
    m_name->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_firstLine = new QLabel(this);
    m_secondLine = new QLabel(this);
    m_firstLine->setStyleSheet(greyStyle());
    m_secondLine->setStyleSheet(greyStyle());

    auto* imageRow = new QHBoxLayout(m_imageContainer);
    imageRow->addStretch();
    imageRow->addWidget(m_image);
    imageRow->addStretch();
    imageRow->setAlignment(Qt::AlignCenter);
    imageRow->setContentsMargins(0, 0, 0, 0);

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_imageContainer);
    column->addSpacing(10);
    column->addWidget(m_name);
    column->addSpacing(2);
    column->addWidget(m_firstLine);
    column->addWidget(m_secondLine);
    // The picture and the name are 162 pixels wide: narrower side margins than the style's keep
    // them whole in the 180 pixels of the tile.
    const QMargins margins = column->contentsMargins();
    column->setContentsMargins(9, margins.top(), 9, margins.bottom());

    setFixedWidth(180);
    setObjectName(QStringLiteral("thumbnailDark"));
    // A long date ("30 September 2026 (Wednesday)") or creator would be cut off at the tile's
    // edge: it ends in an ellipsis instead and shows whole as the line's tool tip.
    for (const auto& [label, text] :
         {std::pair{m_firstLine, firstLine}, std::pair{m_secondLine, secondLine}}) {
        const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, 2 * m_imageSize);
        label->setText(shown);
        if (shown != text) label->setToolTip(text);
    }
}

void TamiroHomeScreenThumbnail::setElidedName(const QString& name) {
    // The bold of the style sheet reaches the label's font only once it is polished; measured in
    // the regular font, a name that fits in it would be cut off at the tile's edge.
    m_name->ensurePolished();
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideMiddle, 2 * m_imageSize));
}

void TamiroHomeScreenThumbnail::setupFromFile(const QFileInfo& file) {
    m_filePath = file.absoluteFilePath();
    // A name whose bytes are not UTF-8 is carried as their escapes, which QFileInfo would turn
    // into other bytes and not find: the date and the picture are read through the bytes.
    const std::string bytes = TsUtils::pathBytesFromUtf16(std::u16string_view(
        reinterpret_cast<const char16_t*>(m_filePath.utf16()), size_t(m_filePath.size())));
    struct stat status;
    const QDateTime modified = ::stat(bytes.c_str(), &status) == 0
                                   ? QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 +
                                                                    status.st_mtim.tv_nsec / 1000000)
                                   : QDateTime();
    buildLayout(modified.toString(QStringLiteral("dd MMMM yyyy (dddd)")),
                modified.toString(QStringLiteral("hh:mm:ss")));

    QImage image;
    nebx::JsonDocument document;
    const TsUtils::ErrorCode error = nebx::loadRapidJSONDocFromFile(document, bytes.c_str());
    if (error) {
        // Only a scene-changes file is expected to be JSON; a scene or model fails quietly.
        if (file.suffix().toLower() == QLatin1String("kestrix")) logError("%s", error.toString().c_str());
    } else if (document.IsObject()) {
        QByteArray text;
        const auto camera = document.FindMember("camera");
        if (camera != document.MemberEnd()) text = thumbnailOf(camera->value);
        const auto cameras = document.FindMember("cameras");
        if (text.isEmpty() && cameras != document.MemberEnd() && cameras->value.IsArray())
            for (const auto& entry : cameras->value.GetArray()) {
                text = thumbnailOf(entry);
                if (!text.isEmpty()) break;
            }
        image = decodeThumbnail(text);
        if (!image.isNull())
            image = image.scaled(2 * m_imageSize, m_imageSize, Qt::KeepAspectRatio, Qt::FastTransformation);
    }
    m_image->setPixmap(image.isNull() ? placeholder(m_imageSize) : QPixmap::fromImage(image));
    // Such a name shows by its bytes' Latin-1 reading, as the window's title and menus show it.
    QString name = file.fileName();
    TsUtils::pathBytesAsLatin1(reinterpret_cast<char16_t*>(name.data()), size_t(name.size()));
    setElidedName(
        name.left(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.'))));
}

void TamiroHomeScreenThumbnail::setupFromSampleScene() {
    const SampleSceneData data = TamiroSampleSceneManager::instance()->sample(m_sampleIndex);
    buildLayout(data.creator, data.size);
    QImage image = decodeThumbnail(data.thumbnail.toLatin1());
    // The list's picture is made for the tile; a larger one is fitted into it rather than
    // stretching the tile and the window around it.
    if (image.width() > 2 * m_imageSize || image.height() > m_imageSize)
        image = image.scaled(2 * m_imageSize, m_imageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_image->setPixmap(image.isNull() ? placeholder(m_imageSize) : QPixmap::fromImage(image));
    buildStateOverlay();
    setElidedName(data.name);
}

void TamiroHomeScreenThumbnail::buildStateOverlay() {
    m_statusBar = new QWidget(m_image);
    m_statusBar->setFixedHeight(30);
    m_statusBar->setAttribute(Qt::WA_TranslucentBackground);
    m_statusLabel = new QLabel(m_statusBar);
    m_statusLabel->setContentsMargins(4, 4, 4, 4);
    m_statusLabel->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 192)"));
    auto* statusRow = new QHBoxLayout(m_statusBar);
    statusRow->setSizeConstraint(QLayout::SetMinAndMaxSize);
    statusRow->setContentsMargins(2, 2, 2, 2);
    statusRow->addWidget(m_statusLabel);
    statusRow->addStretch();

    m_progressStrip = new QWidget(m_image);
    m_progressStrip->setAttribute(Qt::WA_TranslucentBackground);
    m_progressStrip->setFixedHeight(5);
    m_progressAnimation = new QLabel(m_progressStrip);
    m_progressAnimation->setFixedWidth(200);

    auto* overlay = new QVBoxLayout(m_image);
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addWidget(m_statusBar);
    overlay->addStretch();
    overlay->addWidget(m_progressStrip);

    showProgressAnimation();
    hideProgressAnimation();
    updateState();
}

void TamiroHomeScreenThumbnail::showProgressAnimation() {
    if (!m_progressAnimation) return;
    if (!m_progressAnimation->movie()) {
        auto* movie =
            new QMovie(QStringLiteral(":/res/splash_progress.gif"), QByteArray(), m_progressAnimation);
        movie->setScaledSize(QSize(2 * m_imageSize, 5));
        m_progressAnimation->setMovie(movie);
    }
    if (m_progressAnimation->movie()->state() != QMovie::Running) {
        m_progressAnimation->movie()->start();
        QCoreApplication::processEvents();
    }
    if (m_progressAnimation->isHidden()) m_progressAnimation->show();
}

void TamiroHomeScreenThumbnail::hideProgressAnimation() {
    if (!m_progressAnimation || !m_progressAnimation->movie() || m_progressAnimation->isHidden()) return;
    m_progressAnimation->movie()->stop();
    m_progressAnimation->movie()->jumpToFrame(0);
    m_progressAnimation->hide();
}

namespace {

// What a sample's state shows over its picture: an icon or a text (the download's percentage
// for "%"), and whether the progress strip runs.
struct StateLook {
    int state;
    const char* icon;
    const char* text;
    bool animated;
};
const StateLook kStateLooks[] = {
    {kSampleNotDownloaded, "download_icon.svg", nullptr, false},
    {kSampleDownloading, nullptr, "%", false},
    {kSampleWritingToDisk, nullptr, QT_TRANSLATE_NOOP("TamiroHomeScreenThumbnail", "Writing to disk"), true},
    {kSampleCleaningUp, nullptr, QT_TRANSLATE_NOOP("TamiroHomeScreenThumbnail", "Cleaning up"), true},
    {kSampleUnzipping, nullptr, QT_TRANSLATE_NOOP("TamiroHomeScreenThumbnail", "Unzipping"), true},
    {kSampleReady, "check_icon.svg", nullptr, false},
};
// Every other state, Error among them.
const StateLook kOtherStateLook = {kSampleError, nullptr,
                                   QT_TRANSLATE_NOOP("TamiroHomeScreenThumbnail", "ERROR!"), false};

}  // namespace

void TamiroHomeScreenThumbnail::updateState() {
    if (!m_statusLabel) return;
    const SampleSceneData data = TamiroSampleSceneManager::instance()->sample(m_sampleIndex);
    const StateLook* look = &kOtherStateLook;
    for (const StateLook& l : kStateLooks)
        if (l.state == data.state) look = &l;
    if (look->icon)
        m_statusLabel->setPixmap(resourceIcon(look->icon).pixmap(16));
    else if (QLatin1String(look->text) == QLatin1String("%"))
        m_statusLabel->setText(QString::number(data.progress) + QLatin1Char('%'));
    else
        m_statusLabel->setText(tr(look->text));
    if (look->animated)
        showProgressAnimation();
    else
        hideProgressAnimation();
    m_statusBar->adjustSize();
}

void TamiroHomeScreenThumbnail::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Q_EMIT clicked();
    event->accept();
}

void TamiroHomeScreenThumbnail::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Q_EMIT doubleClicked();
}

void TamiroHomeScreenThumbnail::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void TamiroHomeScreenThumbnail::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    menu->addAction(m_name ? m_name->text() : QString())->setEnabled(false);
    menu->addSeparator();
    auto add = [menu](const char* iconName, const QString& text, std::function<void()> handler) {
        QAction* action = menu->addAction(resourceIcon(iconName), text);
        QObject::connect(action, &QAction::triggered, menu, std::move(handler));
    };
    if (m_sampleIndex < 0) {
        const QString folder = QFileInfo(m_filePath).absolutePath();
        add("browse.svg", tr("Open scene location"),
            [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    } else {
        TamiroSampleSceneManager* manager = TamiroSampleSceneManager::instance();
        const int index = m_sampleIndex;
        const SampleSceneData data = manager->sample(index);
        if (data.state == kSampleNotDownloaded) {
            add("download_icon.svg", tr("Download"),
                [manager, index] { manager->startDownload(index, false); });
        } else if (data.state >= kSampleDownloading && data.state <= kSampleUnzipping) {
            add("close.svg", tr("Cancel"), [manager, index] { manager->cancelDownload(index); });
        } else if (data.state == kSampleReady) {
            const QString folder = manager->sceneFolder(data);
            add("browse.svg", tr("Open scene location"),
                [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
            menu->addSeparator();
            add("reset_icon.svg", tr("Reset .kestrix scene to default"),
                [manager, index] { manager->startDownload(index, true); });
            menu->addSeparator();
            add("trash_icon.svg", tr("Delete from disk"),
                [manager, index] { manager->deleteFromDisk(index); });
        }
    }
    execMenu(*menu, event->globalPos());
    menu->deleteLater();
}

}  // namespace kestrix
