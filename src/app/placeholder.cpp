// The application shell's core starts here; this file goes once its first sources land.
namespace brisko {}
