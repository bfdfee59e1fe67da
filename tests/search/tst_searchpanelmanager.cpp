#include <QApplication>
#include <QTest>
#include <QWidget>

#include "search/SearchPanelManager.h"

class TestSearchPanelManager : public QObject {
    Q_OBJECT
    QList<QWidget*> panels() const {
        QList<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == QLatin1String("Brindlewave Search")) found.append(w);
        return found;
    }

  private slots:
    void stateAloneNeitherShowsNorHides() {
        SearchPanelManager m;
        QCOMPARE(m.state(), SearchPanelManager::State::hidden());
        m.setState(SearchPanelManager::State::listening());
        QVERIFY(panels().isEmpty());
        m.show();
        QCOMPARE(panels().size(), 1);
        QWidget* panel = panels().first();
        QVERIFY(panel->isVisible());
        panel->hide(); // the user closes it
        m.setState(SearchPanelManager::State::searching(QStringLiteral("q")));
        QVERIFY(!panel->isVisible());
    }

    void errorStaysClosedResultComesBack() {
        SearchPanelManager m;
        m.show();
        const int count = panels().size();
        QWidget* panel = panels().last();
        panel->hide();
        m.showError(QStringLiteral("failed"));
        QCOMPARE(m.state(), SearchPanelManager::State::error(QStringLiteral("failed")));
        QVERIFY(!panel->isVisible());
        const SearchResult r{QStringLiteral("q"), QStringLiteral("a"), {}, {}};
        m.showResult(r);
        QCOMPARE(m.state(), SearchPanelManager::State::resultOf(r));
        QVERIFY(panel->isVisible());
        m.show();
        QCOMPARE(panels().size(), count); // created once, then reused
    }
};

QTEST_MAIN(TestSearchPanelManager)
#include "tst_searchpanelmanager.moc"
