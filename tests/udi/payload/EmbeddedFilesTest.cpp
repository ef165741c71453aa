/*
 * Checks the table of embedded files and its lookups: row order, names, creation times and
 * non-zero sizes; which rows share bytes; which begin as Windows images; the licence text; and the
 * text and tokens of the eight templates. templateText reaches a template's bytes through
 * find_embedded_template and bytesOf. expectedRows mirrors embedded_files index by index, and
 * several tests name rows by index (2, 4, 5, 8, 10, 11, 12, 21), so a change to the table's order
 * must be carried into them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "support/EmbeddedBytes.h"
#include "udi/internal.h"

namespace
{
    // A line feed without its carriage return, or the other way round.
    bool hasBareLineEnd (const std::string& text)
    {
        // A line feed at index 0 has no carriage return before it, and a carriage return at the
        // last index has nothing after it, so both count as bare. For example, "a\r\nb" gives
        // false, "a\nb" gives true at i = 1, and "a\r" gives true at i = 1.
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
                return true;
            if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
                return true;
        }
        return false;
    }

    bool endsWith (const std::string& text, const std::string& end)
    {
        // The size check comes first so that text.size() - end.size() cannot wrap around as an
        // unsigned value. For example, text "ab" with end "xyz" returns false without calling
        // compare.
        return text.size() >= end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
    }

    std::string templateText (const char* name)
    {
        const embedded_file* row = find_embedded_template (name);
        // An unknown name gives an empty string, which later checks catch through ASSERT_FALSE on
        // empty or through failed substr and find comparisons.
        return row != nullptr ? bytesOf (*row) : std::string();
    }

    struct ExpectedRow
    {
        const char* subfolder;
        const char* fileName;
        int64_t creationTime;
    };

    // Rows 0 to 13 are payload files with a non-empty subfolder, and row 13's "." still counts as
    // non-empty. Rows 14 to 21 are templates with an empty subfolder. Row 8 is the licence text.
    const ExpectedRow expectedRows[] = {
        { "amd64", "WdfCoInstaller01011.dll", 1592901020 },
        { "amd64", "winusbcoinstaller2.dll", 1592901026 },
        { "x86", "libusb0_x86.dll", 1615190401 },
        { "x86", "install-filter.exe", 1615190401 },
        { "amd64", "libusb0_x86.dll", 1615190401 },
        { "amd64", "libusb0.dll", 1615190401 },
        { "amd64", "libusb0.sys", 1615190401 },
        { "amd64", "install-filter.exe", 1615190401 },
        { "license\\libusb0", "installer_license.txt", 1615190401 },
        { "amd64", "libusbK.sys", 1615190764 },
        { "amd64", "libusbK.dll", 1615190764 },
        { "x86", "libusbK.dll", 1615190764 },
        { "amd64", "libusbK_x86.dll", 1615190764 },
        { ".", "installer_x64.exe", 1615189875 },
        { "", "winusb.inf.in", 1615188884 },
        { "", "libusb0.inf.in", 1615188884 },
        { "", "libusbk.inf.in", 1615188884 },
        { "", "usbser.inf.in", 1615188884 },
        { "", "winusb.cat.in", 1615188884 },
        { "", "libusb0.cat.in", 1615188884 },
        { "", "libusbk.cat.in", 1615188884 },
        { "", "usbser.cat.in", 1615188884 },
    };

    const char* const infTemplates[] = { "winusb.inf.in", "libusb0.inf.in", "libusbk.inf.in",
                                         "usbser.inf.in" };
    const char* const allTemplates[] = { "winusb.inf.in", "libusb0.inf.in", "libusbk.inf.in",
                                         "usbser.inf.in", "winusb.cat.in", "libusb0.cat.in",
                                         "libusbk.cat.in", "usbser.cat.in" };
}

TEST (EmbeddedFiles, HoldsTheTwentyTwoRowsInOrder)
{
    ASSERT_EQ (embedded_files_count, std::size (expectedRows));
    for (size_t i = 0; i < embedded_files_count; ++i)
    {
        SCOPED_TRACE ("row " + std::to_string (i));
        EXPECT_STREQ (embedded_files[i].subfolder, expectedRows[i].subfolder);
        EXPECT_STREQ (embedded_files[i].file_name, expectedRows[i].fileName);
        EXPECT_EQ (embedded_files[i].creation_time, expectedRows[i].creationTime);
        // A row with no bytes fails here even when its name and time match.
        EXPECT_GT (embedded_files[i].size, 0u);
    }
}

TEST (EmbeddedFiles, RowsOfTheSameFileHoldTheSameBytes)
{
    // The 32-bit libusb-win32 DLL, and the 32-bit libusbK DLL, each twice.
    EXPECT_EQ (bytesOf (embedded_files[2]), bytesOf (embedded_files[4]));
    EXPECT_EQ (bytesOf (embedded_files[11]), bytesOf (embedded_files[12]));
    // amd64 libusb0.dll and amd64 libusbK.dll must differ, so the equalities above cannot pass
    // merely because every row holds the same bytes.
    EXPECT_NE (bytesOf (embedded_files[5]), bytesOf (embedded_files[10]));
}

TEST (EmbeddedFiles, PayloadBinariesAreWindowsImages)
{
    // 14 is the number of payload rows, indices 0 to 13; templates start at 14 and are not images.
    for (size_t i = 0; i < 14; ++i)
    {
        if (i == 8)
            continue;  // the licence text
        SCOPED_TRACE (embedded_files[i].file_name);
        EXPECT_EQ (bytesOf (embedded_files[i]).substr (0, 2), "MZ");
    }
}

TEST (EmbeddedFiles, LicenceNamesThePackagesFilesAsOursUnderTheGplWithWindowsLineEnds)
{
    const std::string licence = bytesOf (embedded_files[8]);

    // Every file written into a package is named, as the updater's own.
    for (size_t i = 0; i < embedded_files_count; ++i)
    {
        // Templates are recognised by an empty subfolder string, not by index.
        if (embedded_files[i].subfolder[0] == '\0' || i == 8)
            continue;  // the templates, and the licence text itself
        SCOPED_TRACE (embedded_files[i].file_name);
        EXPECT_NE (licence.find (embedded_files[i].file_name), std::string::npos);
    }
    EXPECT_NE (licence.find ("Every file in it is the updater's own"), std::string::npos);
    EXPECT_NE (licence.find ("stand-ins for the files"), std::string::npos);

    // Under the project's licence, whose text follows; no other licence's.
    EXPECT_NE (licence.find ("distributed under the GNU General Public License, version 3, the\r\n"
                             "licence of the Kelvane Firmware Updater"),
               std::string::npos);
    EXPECT_NE (licence.find ("GNU GENERAL PUBLIC LICENSE\r\n                       Version 3, 29 June 2007"),
               std::string::npos);
    EXPECT_EQ (licence.find ("LESSER"), std::string::npos);
    EXPECT_FALSE (hasBareLineEnd (licence));
}

TEST (EmbeddedFiles, FindsRowsByExactName)
{
    EXPECT_EQ (find_embedded_file ("winusbcoinstaller2.dll"), &embedded_files[1]);
    // The first of two rows of one name wins.
    EXPECT_EQ (find_embedded_file ("libusb0_x86.dll"), &embedded_files[2]);
    // Lookup is case-sensitive: the row is named "winusbcoinstaller2.dll".
    EXPECT_EQ (find_embedded_file ("WinUSBCoInstaller2.dll"), nullptr);
    EXPECT_EQ (find_embedded_file (""), nullptr);
    EXPECT_EQ (find_embedded_file (nullptr), nullptr);

    // Index 21 is the last row of the table.
    EXPECT_EQ (find_embedded_template ("usbser.cat.in"), &embedded_files[21]);
    // Payload rows are not templates.
    EXPECT_EQ (find_embedded_template ("libusb0.sys"), nullptr);
    EXPECT_EQ (find_embedded_template (nullptr), nullptr);
}

TEST (EmbeddedFiles, EveryKindFindsItsTemplatesAndVersionFile)
{
    // Visits each value from UDI_DRIVER_WINUSB to UDI_DRIVER_USB_CDC inclusive, stepping with ++.
    for (udi_driver_kind kind = UDI_DRIVER_WINUSB; kind <= UDI_DRIVER_USB_CDC; ++kind)
    {
        const driver_kind_info* info = driver_kind_info_of (kind);
        ASSERT_NE (info, nullptr);
        SCOPED_TRACE (info->display_name);
        EXPECT_NE (find_embedded_template (info->inf_template), nullptr);
        EXPECT_NE (find_embedded_template (info->cat_template), nullptr);
        // The USB CDC kind is not checked for a version file.
        if (kind != UDI_DRIVER_USB_CDC)
        {
            EXPECT_NE (find_embedded_file (info->version_file), nullptr);
        }
    }
}

TEST (EmbeddedFiles, WinUsbTemplatesAreTheKnownTexts)
{
    const std::string inf = templateText ("winusb.inf.in");
    // The 30 bytes are "; " (2), "#INF_FILENAME#" (14), CRLF (2), "[Strings]" (9), CRLF (2) and
    // "D" (1).
    EXPECT_EQ (inf.substr (0, 30), "; #INF_FILENAME#\r\n[Strings]\r\nD");
    EXPECT_TRUE (endsWith (inf, "\r\nWdfCoInstaller#WDF_VERSION#.dll = 1,arm\r\n"));
    EXPECT_NE (inf.find ("HKR,,CoInstallers32,0x00010000,\"WdfCoInstaller#WDF_VERSION#.dll,"
                         "WdfCoInstaller\",\"WinUSBCoInstaller2.dll\"\r\n"),
               std::string::npos);

    // The last line has no line end after it, so the whole text is compared, not a prefix.
    EXPECT_EQ (templateText ("winusb.cat.in"),
               "# List of the binaries referenced by the WinUSB inf\r\n"
               "# These are used to generate and self-sign a .cat file\r\n"
               "\r\n"
               "WdfCoInstaller#WDF_VERSION#.dll\r\n"
               "winusbcoinstaller2.dll");
}

TEST (EmbeddedFiles, TemplatesEndLinesWithCrLfAndUseOnlyKnownTokens)
{
    const std::set<std::string> tokens = {
        "INF_FILENAME", "CAT_FILENAME", "DEVICE_DESCRIPTION", "DEVICE_HARDWARE_ID",
        "DEVICE_INTERFACE_GUID", "DEVICE_MANUFACTURER", "DRIVER_DATE", "DRIVER_VERSION",
        "USE_DEVICE_INTERFACE_GUID", "WDF_VERSION", "KMDF_VERSION", "LK_COMMA", "LK_DLL",
        "LK_X86_DLL", "LK_EQ_X86", "LK_EQ_X64"
    };
    // Only runs of uppercase letters, digits and underscores between two '#' match. A catalog
    // comment such as "# List ..." is not a token, because the space breaks the run.
    const std::regex token ("#([A-Z0-9_]+)#");

    for (const char* name : allTemplates)
    {
        SCOPED_TRACE (name);
        const std::string text = templateText (name);
        ASSERT_FALSE (text.empty());
        EXPECT_FALSE (hasBareLineEnd (text));
        // Group 1 is the name without its hashes. Any unknown name fails, and the streamed message
        // shows the full "#NAME#" match.
        for (std::sregex_iterator it (text.begin(), text.end(), token), end; it != end; ++it)
            EXPECT_EQ (tokens.count ((*it)[1].str()), 1u) << (*it)[0].str();
    }
}

TEST (EmbeddedFiles, InfTemplatesShareStringsCatalogAndDriverVersionLines)
{
    for (const char* name : infTemplates)
    {
        SCOPED_TRACE (name);
        const std::string text = templateText (name);
        // Each line is searched with CRLF on both sides, so it must stand as a whole line. The
        // exception is DriverVer, which is matched only up to its comma because the version after
        // it differs between templates.
        for (const char* line : { "\r\n[Strings]\r\n",
                                  "\r\nDeviceName = \"#DEVICE_DESCRIPTION#\"\r\n",
                                  "\r\nVendorName = \"#DEVICE_MANUFACTURER#\"\r\n",
                                  "\r\nSourceName = \"#DEVICE_DESCRIPTION# Install Disk\"\r\n",
                                  "\r\nDeviceID   = \"#DEVICE_HARDWARE_ID#\"\r\n",
                                  "\r\nDeviceGUID = \"#DEVICE_INTERFACE_GUID#\"\r\n",
                                  "\r\nCatalogFile = #CAT_FILENAME#\r\n",
                                  "\r\nDriverVer   = #DRIVER_DATE#, " })
            EXPECT_NE (text.find (line), std::string::npos) << line;
    }
}

TEST (EmbeddedFiles, EachInfTemplateInstallsItsOwnDriver)
{
    const std::string libusb0 = templateText ("libusb0.inf.in");
    EXPECT_NE (libusb0.find ("Class       = \"libusb-win32 devices\""), std::string::npos);
    EXPECT_NE (libusb0.find ("ServiceBinary = %12%\\libusb0.sys"), std::string::npos);
    for (const char* token : { "#LK_COMMA#", "#LK_DLL#", "#LK_X86_DLL#", "#LK_EQ_X86#", "#LK_EQ_X64#" })
        EXPECT_NE (libusb0.find (token), std::string::npos) << token;

    const std::string libusbk = templateText ("libusbk.inf.in");
    // These three bytes are the UTF-8 byte-order mark.
    EXPECT_EQ (libusbk.substr (0, 3), "\xEF\xBB\xBF");
    EXPECT_NE (libusbk.find ("ServiceBinary = %12%\\libusbK.sys"), std::string::npos);
    EXPECT_NE (libusbk.find ("KmdfLibraryVersion = #KMDF_VERSION#"), std::string::npos);
    EXPECT_NE (libusbk.find ("WdfCoInstaller#WDF_VERSION#.dll,WdfCoInstaller"), std::string::npos);

    const std::string usbser = templateText ("usbser.inf.in");
    EXPECT_NE (usbser.find ("Class       = Ports"), std::string::npos);
    EXPECT_NE (usbser.find ("DriverVer   = #DRIVER_DATE#, 1.0.0.0\r\n"), std::string::npos);
    EXPECT_NE (usbser.find ("ServiceBinary = %12%\\usbser.sys"), std::string::npos);

    // Only the libusbK template starts with a byte-order mark.
    for (const char* name : { "winusb.inf.in", "libusb0.inf.in", "usbser.inf.in" })
        EXPECT_EQ (templateText (name).substr (0, 2), "; ") << name;
}

TEST (EmbeddedFiles, CatalogTemplatesListTheFilesTheirInfNames)
{
    const std::string usbser = templateText ("usbser.cat.in");
    // find('\n') marks the end of the first line, and npos from find_first_not_of means only CR
    // and LF follow it. A text with no '\n' at all also passes, since searching from npos yields
    // npos.
    EXPECT_EQ (usbser.find_first_not_of ("\r\n", usbser.find ('\n')), std::string::npos)
        << "the CDC list holds one comment line only";
    // A '#' as the first byte makes that one line a comment.
    EXPECT_EQ (usbser[0], '#');

    const std::string libusb0 = templateText ("libusb0.cat.in");
    // The last entry has no line end after it, so it may also be the file's final line.
    for (const char* line : { "\r\nlibusb0.sys\r\n", "\r\nlibusb0.dll\r\n", "\r\nlibusb0_x86.dll\r\n",
                              "\r\n#LK_DLL#\r\n", "\r\n#LK_X86_DLL#" })
        EXPECT_NE (libusb0.find (line), std::string::npos) << line;

    const std::string libusbk = templateText ("libusbk.cat.in");
    for (const char* line : { "\r\nWdfCoInstaller#WDF_VERSION#.dll\r\n", "\r\nlibusbK.sys\r\n",
                              "\r\nlibusbK.dll\r\n", "\r\nlibusbK_x86.dll" })
        EXPECT_NE (libusbk.find (line), std::string::npos) << line;
}
