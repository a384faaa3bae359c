// The connection bar with a Wi-Fi adapter: its entry after the serial
// ports, a typed address kept in the list, and the baud field that does
// not apply to an address (off, and saying why).
#include <QComboBox>
#include <QLineEdit>

#include "window_fixture.hpp"

using namespace window_test;

namespace {
[[maybe_unused]] auto* const qt_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

TEST_F(WindowTest, WifiEntryTypedAddressesAndTheBaudField) {
    auto* bar = w->connection_bar();
    QComboBox* ports = bar->port_list();
    QLineEdit* baud = bar->baud_field();
    const int wifi = ports->findData(QStringLiteral("192.168.0.10:35000"));
    ASSERT_GE(wifi, 0);
    EXPECT_EQ(ports->itemText(wifi), "Wi-Fi adapter (192.168.0.10:35000)");
    // After every serial port: the only entries behind it are typed addresses.
    EXPECT_EQ(wifi, ports->count() - 1);

    ports->setCurrentIndex(wifi);
    EXPECT_FALSE(baud->isEnabled());
    EXPECT_EQ(baud->accessibleName(), "Baud (not used for a Wi-Fi adapter)");
    EXPECT_NE(baud->toolTip().indexOf("no baud rate"), -1);
    baud->setText("9600");
    connect_fake();
    EXPECT_EQ(asked_port, std::optional<std::string>("192.168.0.10:35000"));
    EXPECT_EQ(asked_baud, obdcore::AUTO_BAUD);
    w->toggle_connect();
    EXPECT_FALSE(baud->isEnabled()) << "connect over, still an address";

    // A typed address is used, kept as an entry, and survives a rescan.
    ports->setEditText("tcp://10.0.0.7:23");
    EXPECT_FALSE(baud->isEnabled());
    connect_fake();
    EXPECT_EQ(asked_port, std::optional<std::string>("tcp://10.0.0.7:23"));
    w->toggle_connect();
    bar->refresh_ports();
    EXPECT_GE(ports->findData(QStringLiteral("tcp://10.0.0.7:23")), 0);

    // A serial path gives the baud field back.
    ports->setEditText("/dev/rfcomm0");
    EXPECT_TRUE(baud->isEnabled());
    EXPECT_EQ(baud->accessibleName(), "Baud");
}
