#pragma once

#include <QDialog>
#include <QPixmap>

class QLabel;
class QPushButton;

namespace shell {

class CHyperLink;
class ShellSettings;

// The about box: the product and version over a fixed picture, the maker's notice line and three
// links (the maker's web site, the support and sales mail addresses, all settings). Only OK and the
// caption's close button close it; Enter and Escape do nothing. Interface thread only.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    enum ControlId {
        IDC_WEB_LINK = 1000,
        IDC_SUPPORT_LINK = 1001,
        IDC_SALES_LINK = 1002,
        IDC_VERSION_TEXT = 1003,
        IDC_NOTICE_TEXT = 1004,
        IDC_PRODUCT_LINE = 1005,
    };

    explicit CAboutDlg(const ShellSettings& settings, QWidget* parent = nullptr);

    QLabel* VersionText() const { return m_versionText; }
    QLabel* NoticeText() const { return m_noticeText; }
    QLabel* ProductLine() const { return m_productLine; }
    CHyperLink* WebLink() const { return m_webLink; }
    CHyperLink* SupportLink() const { return m_supportLink; }
    CHyperLink* SalesLink() const { return m_salesLink; }
    QPushButton* OkButton() const { return m_ok; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_versionText = nullptr;
    QLabel* m_noticeText = nullptr;
    QLabel* m_productLine = nullptr;
    CHyperLink* m_webLink = nullptr;
    CHyperLink* m_supportLink = nullptr;
    CHyperLink* m_salesLink = nullptr;
    QPushButton* m_ok = nullptr;
    QPixmap m_background;
};

} // namespace shell
