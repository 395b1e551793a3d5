"""Checks every archive that zip_writer_test left in a folder with Info-ZIP unzip -t
and Python's zipfile (a file NAME.password beside an archive holds its password)."""
import pathlib
import subprocess
import sys
import zipfile

folder = pathlib.Path(sys.argv[1])
archives = sorted(folder.rglob("*.zip"))
if len(archives) < 4:
    sys.exit(f"expected the writer test's archives in {folder}, found {len(archives)}")
failed = False
for path in archives:
    pw_file = path.with_name(path.name + ".password")
    password = pw_file.read_text() if pw_file.exists() else None
    command = ["unzip", "-tqq"] + (["-P", password] if password else []) + [str(path)]
    unzip = subprocess.run(command, capture_output=True, text=True)
    if unzip.returncode != 0:
        print(f"unzip -t {path.name}: {unzip.returncode} {unzip.stdout}{unzip.stderr}")
        failed = True
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            try:
                z.read(info, pwd=password.encode() if password else None)
            except Exception as error:  # any failure of the reader is a finding
                print(f"zipfile {path.name} {info.filename}: {error}")
                failed = True
    print(f"{path.name}: checked")
sys.exit(1 if failed else 0)
