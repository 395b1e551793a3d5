/*
 * Holds the text that declares the extension's classes to the run-time and gives out its address
 * and length. Adjacent literals join into one static array, and PBX_GetDescription returns that
 * array's address. Each class name here has a row in the factory tables of entry_points.cpp, which
 * compare names byte for byte, so a rename must be made in both places. Classes derived from
 * userobject sit in the visual table and those from nonvisualobject in the other. The order of
 * functions is a contract with CallMethod: in the u_cst_capture block InitializeCaptureGraph is
 * index 0 and GetCurrentImage, the eleventh, is index 10.
 */
#include "catalogue.h"

namespace vornis {
namespace {

// Line feeds only: the run-time splits the text on them. Changing a line changes
// the scripts' view of the class, and moving one changes every later method index.
constexpr char kCatalogue[] =
    "class n_cst_proxy from nonvisualobject\n"
    "function long of_uncompressphoto(blob ablsourceination,ulong sourcelength,ref blob abldestination)\n"
    "function long of_compressphoto(blob ablsourceination,ulong sourcelength,ref blob abldestination)\n"
    "function string of_GetSerialNo()\n"
    "function long of_ENCRYPT(blob ablsourceination,ulong sourcelength,ref blob abldestination)\n"
    "function long of_DECRYPT(blob ablsourceination,ulong sourcelength,ref blob abldestination)\n"
    "function long of_ENCRYPTSTRING(string ablsourceination,ref string abldestination)\n"
    "function long of_DECRYPTSTRING(blob ablsourceination,ref string abldestination)\n"
    "end class\n"
    "class u_cst_paint from userobject\n"
    "event int onpaint(ulong hdc)\n"
    "end class\n"
    "class n_pbni_subclass from nonvisualobject\n"
    "subroutine of_attach(long hwnd)\n"
    "subroutine of_detach(long hwnd)\n"
    "function long of_wndproc(long hwnd, long msg, ulong wparam, ulong lparam)\n"
    "function long of_postprocessquery(long msg)\n"
    "end class\n"
    "class u_cst_capture from nonvisualobject\n"
    "function string InitializeCaptureGraph()\n"
    "function string SetVideoInputDeviceInfo()\n"
    "function string BuildCaptureGraph()\n"
    "function string AddRenderFilter(long handle)\n"
    "function string AddCaptureFilter(string DevicePath)\n"
    "function string Start()\n"
    "function string PBResetCaptureGraph()\n"
    "function string Stop()\n"
    "function string DestroyCaptureGraph()\n"
    "function string GetVideoSize(ref long width,ref long height)\n"
    "function string GetCurrentImage(ref long bmpIntPtr)\n"
    "end class\n"
    "class n_cst_webbrowser from nonvisualobject\n"
    "subroutine navigate(string Url)\n"
    "subroutine navigateStr(string HtmlStr)\n"
    "subroutine LoadWebBrowseObject(long hwnd)\n"
    "subroutine FreeWebBrowseObject()\n"
    "subroutine ResizeWebBrowseObject()\n"
    "end class\n"
    "class u_cst_zaz from userobject\n"
    "function integer of_OpenDevice()\n"
    "subroutine of_CloseDevice()\n"
    "subroutine of_AutoEnroll(ulong parenthandle)\n"
    "subroutine of_Automatchfp(ulong parenthandle,readonly string as_bm[],readonly string as_data[])\n"
    "end class\n"
    "class fontcallback from nonvisualobject\n"
    "event int onnewfont(string fontname)\n"
    "end class\n"
    "class fontenumerator from nonvisualobject\n"
    "function long enumprinterfonts(powerobject callback)\n"
    "function long enumscreenfonts(powerobject callback)\n"
    "end class\n"
    "class n_cst_sendmail from nonvisualobject\n"
    "function long of_sendmailtest(ref string errortext)\n"
    "function long of_sendmail(string servername,int port,string account,string password,string SenderName, string MailFrom,string SendTo,string Subject,string DataFromBuffer,integer SecurityType,ref string errortext)\n"
    "function long of_Connectsmptserver(string servername,int port,string account,string password,integer SecurityType,ref string errortext)\n"
    "function long of_sendSystemErrorTomail(string errortitle, string errortext,ref string errortext)\n"
    "end class\n";

}  // namespace

// Hands out the array itself, not a copy, so the pointer stays good after the call and the caller
// must not free it.
const char* ClassCatalogue() { return kCatalogue; }

// Counted at compile time: sizeof includes the closing NUL, hence the minus one; a text of "ab\n"
// would have size 4 and give 3. This works only while kCatalogue is an array, since for a pointer
// sizeof would give the pointer's own size.
std::size_t ClassCatalogueLength() { return sizeof kCatalogue - 1; }

}  // namespace vornis
