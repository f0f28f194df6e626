// Help > About (about_dialog.h) and the texts it shows.
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QUrl>

#include "src/ui/window/about_dialog.h"

#include "src/app/build_info.h"
#include "src/app/settings_file.h"
#include "src/ui/widgets/dark_dialog.h"
#include "src/ui/widgets/dark_title_bar.h"
#include "src/ui/window/web_links.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

QLabel* linkLabel(const QString& url, const QString& text, QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("<a style=\"color: white;\" href=\"%1\">%2</a>")
                                 .arg(url.toHtmlEscaped(), text.toHtmlEscaped()),
                             parent);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Only web addresses leave the program (a settings file could name anything).
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& link) { openExternalUrl(QUrl(link)); });
    return label;
}

// An SVG at a pixel size, marked with the screen's pixel ratio.
QPixmap svgPixmap(const QString& path, QSize logical, qreal ratio) {
    QPixmap pixmap = QIcon(path).pixmap(logical * ratio);
    if (pixmap.size() != logical * ratio)
        pixmap = pixmap.scaled(logical * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

QString aboutVersionText(int major, int minor, int patch, int build, const QString& date) {
    QString day = date;
    day.replace(QLatin1Char('.'), QLatin1Char(' '));
    return QStringLiteral("Version: %1.%2.%3%4%5")
        .arg(major)
        .arg(minor)
        .arg(patch)
        .arg(QStringLiteral(",   Build: ") + QString::number(build), QStringLiteral(",   ") + day);
}

AboutLinks aboutLinks() {
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("About"));
    AboutLinks links;
    links.website =
        settings.value(QStringLiteral("WebsiteUrl"), QStringLiteral("https://www.morvek.example")).toString();
    links.eula =
        settings.value(QStringLiteral("EulaUrl"), QStringLiteral("https://www.morvek.example/kestrix/eula"))
            .toString();
    links.credits =
        settings
            .value(QStringLiteral("CreditsUrl"), QStringLiteral("https://www.morvek.example/kestrix/credits"))
            .toString();
    links.creditsText = settings.value(QStringLiteral("CreditsText"), QStringLiteral("Credits")).toString();
    return links;
}

AboutDialog::AboutDialog(QWidget* window) : QObject(window), m_window(window) {}

void AboutDialog::show() {
    if (TamiroDarkDialog* dialog = m_dialog) {
        setDarkTitleBar(dialog);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    // No close button in the title bar: the dialog closes through its own button.
    auto* dialog = new TamiroDarkDialog(m_window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setWindowTitle(trw("About Morvek Kestrix"));
    const BuildInfo& b = buildInfo();
    auto* version = new QLabel(aboutVersionText(b.versionMajor, b.versionMinor, b.versionPatch, b.buildNumber,
                                                QString::fromLatin1(b.buildDate)),
                               dialog);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    const qreal ratio = m_window->screen() ? m_window->screen()->devicePixelRatio() : 1.0;
    auto* iconLabel = new QLabel(dialog);
    iconLabel->setPixmap(
        svgPixmap(QStringLiteral(":/res/icons/main_app_icon_green.svg"), QSize(48, 48), ratio));
    const QSize logoSize = QIcon(QStringLiteral(":/res/icons/logo_text.svg")).actualSize(QSize(4800, 48));
    const int logoWidth = logoSize.height() > 0 ? 48 * logoSize.width() / logoSize.height() : 48;
    auto* logo = new QLabel(dialog);
    logo->setPixmap(svgPixmap(QStringLiteral(":/res/icons/logo_text.svg"), QSize(logoWidth, 48), ratio));
    logo->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    auto* notice = new QLabel(trw("Copyright (C) Morvek. All rights reserved.\n"
                                  "This program is protected by copyright law and international treaties."),
                              dialog);
    const AboutLinks links = aboutLinks();
    auto* close = new QPushButton(trw("Close"), dialog);
    close->setObjectName(QStringLiteral("secondaryButton"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, dialog, &QDialog::hide);

    auto* grid = new QGridLayout(dialog);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);
    grid->setColumnStretch(1, 1);
    grid->addWidget(iconLabel, 0, 0);
    grid->addWidget(logo, 0, 1);
    grid->addWidget(version, 1, 1, 1, 2);
    grid->addWidget(notice, 2, 1, 1, 2);
    grid->addWidget(linkLabel(links.website, links.website, dialog), 3, 1, 1, 2);
    grid->addWidget(linkLabel(links.eula, QStringLiteral("EULA"), dialog), 4, 1, 1, 2);
    grid->addWidget(linkLabel(links.credits, links.creditsText, dialog), 5, 1, 1, 2);
    grid->addWidget(close, 6, 2, Qt::AlignRight);

    dialog->setMinimumSize(300, 200);
    // Its texts' own size: adjustSize() would hold a window to two thirds of a small or
    // scaled-up screen and cut the texts; only the screen's free area bounds it.
    QSize size = dialog->sizeHint().expandedTo(dialog->minimumSize());
    if (const QScreen* screen = m_window->screen()) size = size.boundedTo(screen->availableGeometry().size());
    dialog->resize(size);
    QPoint at = m_window->pos() + QPoint(m_window->width() / 2, m_window->height() / 2) -
                QPoint(dialog->width() / 2, dialog->height() / 2);
    // Over a window wider or taller than its screen (a small or scaled-up one) the centre may
    // lie near an edge: the dialog stays wholly on the screen, its Close button in reach.
    if (const QScreen* screen = m_window->screen())
        at = dialogGeometryOnScreen(QRect(at, dialog->frameGeometry().size()), screen->availableGeometry())
                 .topLeft();
    dialog->move(at);
    m_dialog = dialog;
    setDarkTitleBar(dialog);
    dialog->show();
    // Without a window manager nobody else gives it the keys: Escape went to the main window.
    dialog->activateWindow();
}

}  // namespace kestrix
