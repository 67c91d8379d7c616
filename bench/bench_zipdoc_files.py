#!/usr/bin/python3
"""Helper of bench_zipdoc.
    bench_zipdoc_files.py make DIR ROWS   writes ku.xlsx (openpyxl, write-only mode),
                                          ku.csv (the same records) and ku.ods
                                          (LibreOffice, converted from ku.xlsx)
    bench_zipdoc_files.py read PATH       reads every cell of ku.xlsx with openpyxl in
                                          read-only mode; prints wall-clock seconds,
                                          cell count, CPU seconds
"""
import csv
import datetime
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HEAD = ["FARMA", "DATUM", "LAKTACE", "LAKTACE_DEN", "DOJIVOST", "TUK", "BILKOVINA", "SB",
        "MOCOVINA", "DOJNICE", "LAKTOZA"]


def records(rows):
    rnd = random.Random(20131)
    base = datetime.date(2010, 1, 1)
    for _ in range(rows):
        yield [1 + rnd.randrange(9), base + datetime.timedelta(days=rnd.randrange(1800)),
               1 + rnd.randrange(8), 5 + rnd.randrange(400), round(5 + rnd.random() * 40, 1),
               round(2.5 + rnd.random() * 3, 2), round(2.8 + rnd.random() * 1.5, 2),
               20 + rnd.randrange(2000), round(10 + rnd.random() * 30, 1),
               "CZ%09d" % rnd.randrange(10 ** 9), round(4.2 + rnd.random() * 0.8, 2)]


def make(folder, rows):
    import openpyxl
    from openpyxl.cell import WriteOnlyCell
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("KU")
    ws.append(HEAD)
    with open(os.path.join(folder, "ku.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(HEAD)
        for rec in records(rows):
            date = WriteOnlyCell(ws, value=rec[1])
            date.number_format = "mm-dd-yy"  # built-in format 14
            ws.append(rec[:1] + [date] + rec[2:])
            w.writerow(rec[:1] + ["%d.%d.%d" % (rec[1].day, rec[1].month, rec[1].year)] + rec[2:])
    xlsx = os.path.join(folder, "ku.xlsx")
    wb.save(xlsx)
    profile = tempfile.mkdtemp()
    try:
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + profile + "/p",
                        "--convert-to", "ods", "--outdir", folder, xlsx], check=True, capture_output=True)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def read(path):
    import openpyxl
    t0, c0 = time.perf_counter(), time.process_time()
    wb = openpyxl.load_workbook(path, read_only=True)
    cells = 0
    for ws in wb.worksheets:
        for row in ws.iter_rows(values_only=True):
            for v in row:
                if v is not None:
                    cells += 1
    print("%f %d %f" % (time.perf_counter() - t0, cells, time.process_time() - c0))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    else:
        read(sys.argv[2])
