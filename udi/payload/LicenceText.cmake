# Run as a script: writes the licence text of the driver package, which says
# what the package holds and under which licence, followed by Debian's text
# of that licence, with Windows line ends.
#   cmake -DGPL=GPL-3 -DOUTPUT=installer_license.txt -P LicenceText.cmake
file(READ "${GPL}" gpl)
set(rule "================================================================================")
set(text
"This driver package was made on this computer by the driver-installation
library of the Kelvane Firmware Updater. Every file in it is the updater's own:

- installer_x64.exe, the program that installs the package;
- stand-ins for the files that a WinUSB, libusb-win32 or libusbK driver
  package carries: in amd64, WdfCoInstaller01011.dll, winusbcoinstaller2.dll,
  libusb0.dll, libusb0_x86.dll, libusb0.sys, install-filter.exe, libusbK.dll,
  libusbK_x86.dll and libusbK.sys; in x86, libusb0_x86.dll,
  install-filter.exe and libusbK.dll. Each states the version of the file it
  stands for, but holds none of that file's code and does none of its work;
- the setup information (.inf) and security catalog (.cat) files made for
  the device, and this text.

They are distributed under the GNU General Public License, version 3, the
licence of the Kelvane Firmware Updater, whose text follows. The compiler
links small parts of the mingw-w64 runtime and of GCC's libgcc into the
programs and libraries; those stay under their own terms, which the
licenses folder beside the updater gives.

${rule}
GNU GENERAL PUBLIC LICENSE, VERSION 3
${rule}

${gpl}")
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
